/*
 * Fetches a URL body over http or https with WinHTTP, for the public-address lookup: the UTF-8 URL
 * is widened and split into host, port and path, then a session, a connection and a request are
 * opened in that order, each closed automatically, and the body is read in chunks under a size
 * cap. Each failure throws a runtime_error that names the stage that failed.
 */
#include "support/Plataforma.h"

#include <windows.h>
#include <winhttp.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace orv::plataforma {

namespace {

struct TFechar {
    void operator()(HINTERNET h) const { WinHttpCloseHandle(h); }
};
using TAlca = std::unique_ptr<void, TFechar>;

std::wstring largo(const std::string& utf8) {
    if (utf8.empty()) return {};
    // Two passes: the first call only measures the UTF-16 length, the second converts into a
    // buffer of that size.
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

[[noreturn]] void falhar(const char* etapa) {
    // Read first, before any other call can overwrite the last error.
    const DWORD codigo = GetLastError();
    std::string texto;
    char* msg = nullptr;
    // Looks the code up in winhttp.dll's message table, where the WinHTTP codes live, then in the
    // system's; with ALLOCATE_BUFFER the system allocates the text, which is freed with LocalFree.
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                       FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   GetModuleHandleW(L"winhttp.dll"), codigo, 0, reinterpret_cast<char*>(&msg), 0,
                   nullptr);
    if (msg) {
        texto = msg;
        LocalFree(msg);
        while (!texto.empty() && (texto.back() == '\n' || texto.back() == '\r'))
            texto.pop_back();
    }
    if (texto.empty()) texto = "erro " + std::to_string(codigo);
    throw std::runtime_error(std::string("IP público: ") + etapa + ": " + texto);
}

} // namespace

std::string obterHttp(const std::string& url, long tempoLimiteMs, std::size_t maximo) {
    const std::wstring w = largo(url);
    URL_COMPONENTS partes{};
    partes.dwStructSize = sizeof partes;
    // Non-zero lengths with null pointers make WinHttpCrackUrl return pointers into w instead of
    // copies, so w must stay alive while host and path are built.
    partes.dwHostNameLength = static_cast<DWORD>(-1);
    partes.dwUrlPathLength = static_cast<DWORD>(-1);
    partes.dwExtraInfoLength = static_cast<DWORD>(-1);
    // Only http and https: a configured URL never reaches files or other protocols.
    if (!WinHttpCrackUrl(w.c_str(), static_cast<DWORD>(w.size()), 0, &partes) ||
        (partes.nScheme != INTERNET_SCHEME_HTTP && partes.nScheme != INTERNET_SCHEME_HTTPS))
        throw std::runtime_error("IP público: URL inválida: " + url);
    const std::wstring host(partes.lpszHostName, partes.dwHostNameLength);
    std::wstring caminho(partes.lpszUrlPath, partes.dwUrlPathLength);
    // The extra info (the query part) follows the path in the request target.
    if (partes.lpszExtraInfo) caminho.append(partes.lpszExtraInfo, partes.dwExtraInfoLength);
    if (caminho.empty()) caminho = L"/";

    TAlca sessao(WinHttpOpen(L"Orvane", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0));
    if (!sessao) falhar("sessão");
    const int ms = static_cast<int>(tempoLimiteMs);
    // Resolve, connect, send and receive limits on the session, all set to the same value.
    WinHttpSetTimeouts(sessao.get(), ms, ms, ms, ms);
    DWORD redirecoes = 3;
    WinHttpSetOption(sessao.get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirecoes,
                     sizeof redirecoes);
    TAlca conexao(WinHttpConnect(sessao.get(), host.c_str(), partes.nPort, 0));
    if (!conexao) falhar("conexão");
    // The handles are destroyed in reverse order of declaration, so the request closes before the
    // connection and the session.
    TAlca pedido(
        WinHttpOpenRequest(conexao.get(), L"GET", caminho.c_str(), nullptr, WINHTTP_NO_REFERER,
                           WINHTTP_DEFAULT_ACCEPT_TYPES,
                           partes.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
    if (!pedido) falhar("pedido");
    // On the request too: waiting for the answer's header has a limit of its own.
    WinHttpSetTimeouts(pedido.get(), ms, ms, ms, ms);
    DWORD resposta = static_cast<DWORD>(ms);
    WinHttpSetOption(pedido.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &resposta,
                     sizeof resposta);
    if (!WinHttpSendRequest(pedido.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                            0, 0, 0))
        falhar("envio");
    if (!WinHttpReceiveResponse(pedido.get(), nullptr)) falhar("resposta");

    DWORD status = 0, tamanho = sizeof status;
    if (!WinHttpQueryHeaders(pedido.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &tamanho,
                             WINHTTP_NO_HEADER_INDEX))
        falhar("resposta");
    if (status < 200 || status > 299)
        throw std::runtime_error("IP público: resposta HTTP " + std::to_string(status));

    std::string corpo;
    char buf[4096];
    for (;;) {
        DWORD lidos = 0;
        if (!WinHttpReadData(pedido.get(), buf, sizeof buf, &lidos)) falhar("leitura");
        if (lidos == 0) break;
        // Checked before appending, so the body never exceeds maximo; a read of 0 bytes marks the
        // end.
        if (corpo.size() + lidos > maximo)
            throw std::runtime_error("IP público: resposta grande demais");
        corpo.append(buf, lidos);
    }
    return corpo;
}

} // namespace orv::plataforma
