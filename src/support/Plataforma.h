#pragma once
// What support's portable files ask of the operating system, one implementation file per
// system: code pages (Texto_posix.cpp: iconv; Texto_win.cpp: the Windows conversion API) and
// the local time (DataHora_*.cpp) and the web request of the public address (IpPublico_posix.cpp:
// libcurl; IpPublico_win.cpp: WinHTTP).

#include <ctime>
#include <string>
#include <string_view>

namespace orv::plataforma {

// UTF-8 text to 8-bit text in `pagina` (0 = ANSI, never UTF-8); a character the page cannot
// hold and each invalid input byte become "?".
std::string utf8ParaPagina8(std::string_view utf8, int pagina);
// 8-bit text in `pagina` (never UTF-8) to UTF-8; a byte without a meaning in the page becomes "?".
std::string pagina8ParaUtf8(std::string_view bytes, int pagina);

// The calendar time of `t` in the machine's time zone; false when the system cannot tell.
bool horaLocal(std::time_t t, std::tm& local);

// One GET of an http or https URL (up to three redirects, each phase limited to tempoLimiteMs):
// the body of a 2xx answer of at most `maximo` bytes. Throws std::runtime_error ("IP público:
// ...") on any other outcome.
std::string obterHttp(const std::string& url, long tempoLimiteMs, std::size_t maximo);

} // namespace orv::plataforma
