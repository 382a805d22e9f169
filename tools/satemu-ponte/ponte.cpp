// A 32-bit Windows DLL with the SAT device library's sixteen stdcall exports that forwards every
// call to satemu-ponte, the Linux server that runs the emulator, over a loopback TCP
// connection. Windows programs under Wine thus drive the same emulated device as Linux ones,
// through a real DLL, a real stdcall binding and their 8-bit code page.
//
// Where the server is: SATEMU_PONTE=address:port in the environment, else satemu-ponte.ini
// beside this DLL ([ponte] endereco=, porta=), which the server writes when asked.

#include "Protocolo.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <initializer_list>
#include <string>

namespace {

// Set by DllMain on process attach so that pastaDaDll finds this DLL's own file rather than the
// host executable's.
HMODULE gModulo = nullptr;
// The answer stays valid in the calling thread until its next call, as the library's own.
thread_local std::string tResposta;

// An empty porta means no server was found; trocar then refuses to connect. The address defaults
// to loopback when only a port is given.
struct Destino {
    std::string endereco = "127.0.0.1";
    std::string porta;
};

// Trims spaces, tabs, CR and LF, so the CRLF lines the server writes into satemu-ponte.ini compare
// cleanly; an all-blank text gives an empty string.
std::string semBrancos(const std::string& s) {
    auto i = s.find_first_not_of(" \t\r\n");
    auto f = s.find_last_not_of(" \t\r\n");
    return i == std::string::npos ? std::string() : s.substr(i, f - i + 1);
}

// Returns the folder with its trailing separator kept, so a file name can be appended directly;
// with no separator in the path it returns an empty text.
std::wstring pastaDaDll() {
    std::wstring caminho(MAX_PATH, L'\0');
    DWORD n = GetModuleFileNameW(gModulo, caminho.data(), static_cast<DWORD>(caminho.size()));
    caminho.resize(n);
    auto barra = caminho.find_last_of(L"\\/");
    return barra == std::wstring::npos ? std::wstring() : caminho.substr(0, barra + 1);
}

// A missing or unreadable file yields an empty text, which leaves destino with its defaults and an
// empty port.
std::string lerArquivo(const std::wstring& caminho) {
    HANDLE f = CreateFileW(caminho.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return {};
    std::string texto;
    char buf[1024];
    DWORD lidos = 0;
    while (ReadFile(f, buf, sizeof buf, &lidos, nullptr) && lidos > 0)
        texto.append(buf, lidos);
    CloseHandle(f);
    return texto;
}

Destino destino() {
    Destino d;
    char ambiente[256];
    DWORD n = GetEnvironmentVariableA("SATEMU_PONTE", ambiente, sizeof ambiente);
    // When the buffer is too small the call returns the size it would need, which is 256 or more,
    // so an overlong variable is ignored and the ini is read instead.
    if (n > 0 && n < sizeof ambiente) {
        std::string v(ambiente, n);
        auto p = v.rfind(':');
        if (p != std::string::npos) {
            d.endereco = v.substr(0, p);
            d.porta = v.substr(p + 1);
        } else {
            d.porta = v;
        }
        return d;
    }
    // Section headers are not tracked: any line with '=' is read, and a key given twice keeps its
    // last value. The file is read again on every call, so a port the server rewrites takes effect
    // at the next call.
    std::string ini = lerArquivo(pastaDaDll() + L"satemu-ponte.ini");
    std::size_t inicio = 0;
    while (inicio < ini.size()) {
        std::size_t fim = ini.find('\n', inicio);
        if (fim == std::string::npos) fim = ini.size();
        std::string linha = ini.substr(inicio, fim - inicio);
        inicio = fim + 1;
        auto igual = linha.find('=');
        if (igual == std::string::npos) continue;
        std::string chave = semBrancos(linha.substr(0, igual));
        std::string valor = semBrancos(linha.substr(igual + 1));
        if (chave == "endereco")
            d.endereco = valor;
        else if (chave == "porta")
            d.porta = valor;
    }
    return d;
}

// send may take only part of the buffer, so the loop resumes at the first unsent byte; an error or
// a zero return stops it.
bool enviarTudo(SOCKET s, const std::string& dados) {
    std::size_t feito = 0;
    while (feito < dados.size()) {
        int r = send(s, dados.data() + feito, static_cast<int>(dados.size() - feito), 0);
        if (r <= 0) return false;
        feito += static_cast<std::size_t>(r);
    }
    return true;
}

// A zero from recv means the server closed the connection before the promised bytes arrived.
bool receberTudo(SOCKET s, char* destino, std::size_t n) {
    while (n > 0) {
        int r = recv(s, destino, static_cast<int>(n), 0);
        if (r <= 0) return false;
        destino += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// One connection per call: the server may come and go between calls.
bool trocar(const std::string& pedido, std::string& resposta, std::string& erro) {
    // The target is looked up again for each call, never cached.
    Destino d = destino();
    if (d.porta.empty()) {
        erro = "sem SATEMU_PONTE nem satemu-ponte.ini com a porta";
        return false;
    }
    WSADATA wsa;
    // Each call starts and ends its own Winsock use (paired with WSACleanup below), so the DLL
    // needs no setup or teardown of its own.
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
        erro = "Winsock indisponível";
        return false;
    }
    bool ok = false;
    addrinfo dica{};
    // IPv4 only, matching the server, which listens on an IPv4 address; only the first resolved
    // address is tried.
    dica.ai_family = AF_INET;
    dica.ai_socktype = SOCK_STREAM;
    addrinfo* lista = nullptr;
    if (getaddrinfo(d.endereco.c_str(), d.porta.c_str(), &dica, &lista) != 0 || !lista) {
        erro = "endereço inválido " + d.endereco + ":" + d.porta;
    } else {
        SOCKET s = socket(lista->ai_family, lista->ai_socktype, lista->ai_protocol);
        char cabecalho[4];
        if (s == INVALID_SOCKET ||
            connect(s, lista->ai_addr, static_cast<int>(lista->ai_addrlen)) != 0) {
            erro = "servidor não atende em " + d.endereco + ":" + d.porta;
        } else if (!enviarTudo(s, ponte::quadro(pedido)) || !receberTudo(s, cabecalho, 4)) {
            erro = "conexão perdida";
        } else {
            // An answer always carries at least its '1' or '0' byte, so a zero length, or one
            // above kMaiorQuadro, is treated as incomplete; chamar relies on this when it reads
            // resposta[0].
            std::uint32_t n = ponte::tamanhoDoQuadro(cabecalho);
            resposta.assign(n, '\0');
            ok = n >= 1 && n <= ponte::kMaiorQuadro && receberTudo(s, resposta.data(), n);
            if (!ok) erro = "resposta incompleta";
        }
        if (s != INVALID_SOCKET) closesocket(s);
        freeaddrinfo(lista);
    }
    WSACleanup();
    return ok;
}

// A null text argument travels as an empty text, since a field of the request cannot express null.
std::string texto(const char* s) {
    return s ? s : "";
}
std::string texto(int v) {
    return std::to_string(v);
}

// Builds the fields as the command name, the session in decimal and then the arguments. For
// example, ConsultarSAT(42) sends "ConsultarSAT\0" followed by "42\0". On a transport failure with
// session 7 and "conexão perdida", the caller gets "7|99999|Ponte do emulador: conexão perdida||".
const char* chamar(const char* comando, int sessao, std::initializer_list<std::string> argumentos) {
    std::vector<std::string> campos{comando, std::to_string(sessao)};
    campos.insert(campos.end(), argumentos);
    std::string resposta, erro;
    if (!trocar(ponte::pedido(campos), resposta, erro)) {
        // A failure in the answer's own form, so the caller shows it as the device's message.
        tResposta = std::to_string(sessao) + "|99999|Ponte do emulador: " + erro + "||";
        return tResposta.c_str();
    }
    // '0' means the library answered null, and that null is passed on. Any other first byte is
    // treated as '1'.
    if (resposta[0] != '1') return nullptr;
    tResposta = resposta.substr(1);
    return tResposta.c_str();
}

} // namespace

// Only the attach notification matters, to record the module handle; every other reason is
// accepted without work.
extern "C" BOOL WINAPI DllMain(HINSTANCE instancia, DWORD motivo, LPVOID) {
    if (motivo == DLL_PROCESS_ATTACH) gModulo = instancia;
    return TRUE;
}

// The exports, named by the .def file of each flavour of the DLL.
#define EXPORTA extern "C" const char* __stdcall
using S = const char*;

EXPORTA AssociarAssinatura(int s, S cod, S cnpj, S assinatura) {
    return chamar("AssociarAssinatura", s, {texto(cod), texto(cnpj), texto(assinatura)});
}
// Integer arguments cross as decimal text, in the order given for this command in kComandos
// ("issi"); the server converts them back by that same pattern.
EXPORTA AtivarSAT(int s, int sub, S cod, S cnpj, int uf) {
    return chamar("AtivarSAT", s, {texto(sub), texto(cod), texto(cnpj), texto(uf)});
}
EXPORTA AtualizarSoftwareSAT(int s, S cod) {
    return chamar("AtualizarSoftwareSAT", s, {texto(cod)});
}
EXPORTA BloquearSAT(int s, S cod) {
    return chamar("BloquearSAT", s, {texto(cod)});
}
EXPORTA CancelarUltimaVenda(int s, S cod, S chave, S dados) {
    return chamar("CancelarUltimaVenda", s, {texto(cod), texto(chave), texto(dados)});
}
EXPORTA ComunicarCertificadoICPBRASIL(int s, S cod, S certificado) {
    return chamar("ComunicarCertificadoICPBRASIL", s, {texto(cod), texto(certificado)});
}
EXPORTA ConfigurarInterfaceDeRede(int s, S cod, S dados) {
    return chamar("ConfigurarInterfaceDeRede", s, {texto(cod), texto(dados)});
}
EXPORTA ConsultarNumeroSessao(int s, S cod, int consultada) {
    return chamar("ConsultarNumeroSessao", s, {texto(cod), texto(consultada)});
}
EXPORTA ConsultarSAT(int s) {
    return chamar("ConsultarSAT", s, {});
}
EXPORTA ConsultarStatusOperacional(int s, S cod) {
    return chamar("ConsultarStatusOperacional", s, {texto(cod)});
}
EXPORTA DesbloquearSAT(int s, S cod) {
    return chamar("DesbloquearSAT", s, {texto(cod)});
}
EXPORTA EnviarDadosVenda(int s, S cod, S dados) {
    return chamar("EnviarDadosVenda", s, {texto(cod), texto(dados)});
}
EXPORTA ExtrairLogs(int s, S cod) {
    return chamar("ExtrairLogs", s, {texto(cod)});
}
EXPORTA TesteFimAFim(int s, S cod, S dados) {
    return chamar("TesteFimAFim", s, {texto(cod), texto(dados)});
}
// The argument order here must follow the "siss" pattern in kComandos, or the server casts the
// fields to the wrong parameters.
EXPORTA TrocarCodigoDeAtivacao(int s, S cod, int opcao, S novo, S confirmacao) {
    return chamar("TrocarCodigoDeAtivacao", s,
                  {texto(cod), texto(opcao), texto(novo), texto(confirmacao)});
}
EXPORTA ConsultarUltimaSessaoFiscal(int s, S cod) {
    return chamar("ConsultarUltimaSessaoFiscal", s, {texto(cod)});
}
