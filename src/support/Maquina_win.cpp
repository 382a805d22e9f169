/*
 * Answers the machine queries on Windows: registry strings, the host name and IPv4 address,
 * physical memory, the OS description, the processor name and the architecture. Every registry
 * read goes through lerValor. lerValor takes UTF-16 names, converted from UTF-8 by largo, and
 * hands its result back through estreito. descricaoSO and nomeProcessador read fixed keys under
 * HKEY_LOCAL_MACHINE, and descricaoSO also calls arquiteturaAtual to flag 64-bit systems.
 * nomeEIpLocal starts and cleans up Winsock on each call, so it needs no earlier setup.
 */
#include "support/Maquina.h"

#include "support/Texto.h"

#define _WINSOCK_DEPRECATED_NO_WARNINGS // gethostbyname, as the sockets 1.1 API has it
#include <winsock2.h>
#include <windows.h>

#include <string>

namespace orv {

namespace {

// Two passes: the first call has no buffer and returns the UTF-16 length, and the second fills a
// string of exactly that length. An explicit size is passed, so no terminator is counted or
// stored.
std::wstring largo(std::string_view utf8) {
    if (utf8.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

// The reverse of largo, with the same two-pass sizing, producing UTF-8 from UTF-16.
std::string estreito(std::wstring_view w) {
    if (w.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
    return s;
}

// A value outside the five listed cases falls back to HKEY_CURRENT_USER.
HKEY chaveRaiz(RaizRegistro raiz) {
    switch (raiz) {
    case RaizRegistro::ClassesRoot:
        return HKEY_CLASSES_ROOT;
    case RaizRegistro::CurrentUser:
        return HKEY_CURRENT_USER;
    case RaizRegistro::LocalMachine:
        return HKEY_LOCAL_MACHINE;
    case RaizRegistro::Users:
        return HKEY_USERS;
    case RaizRegistro::CurrentConfig:
        return HKEY_CURRENT_CONFIG;
    }
    return HKEY_CURRENT_USER;
}

// One string value, opened read-only; false when the key or value is missing or not a string.
bool lerValor(HKEY raiz, const std::wstring& chave, const std::wstring& nome, std::string& valor) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(raiz, chave.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    DWORD tipo = 0, tamanho = 0;
    // This first query passes no buffer and only learns the type and the byte size of the data.
    bool ok =
        RegQueryValueExW(h, nome.c_str(), nullptr, &tipo, nullptr, &tamanho) == ERROR_SUCCESS &&
        (tipo == REG_SZ || tipo == REG_EXPAND_SZ);
    if (ok) {
        // The byte size becomes a wchar_t count, rounded down, plus one as slack; for example, 20
        // bytes give room for 11 characters.
        std::wstring buf(tamanho / sizeof(wchar_t) + 1, L'\0');
        ok = RegQueryValueExW(h, nome.c_str(), nullptr, &tipo, reinterpret_cast<BYTE*>(buf.data()),
                              &tamanho) == ERROR_SUCCESS;
        if (ok) {
            // The second query sets tamanho to the bytes actually written. Trailing NULs stored
            // with the string are stripped before the UTF-8 conversion. REG_EXPAND_SZ text comes
            // back with its variable references unexpanded.
            buf.resize(tamanho / sizeof(wchar_t));
            while (!buf.empty() && buf.back() == L'\0')
                buf.pop_back();
            valor = estreito(buf);
        }
    }
    // Reached on every path after a successful open, so the key handle is always closed.
    RegCloseKey(h);
    return ok;
}

} // namespace

std::string arquivoRegistro() {
    // Always empty on this platform.
    return {};
}

std::vector<std::string> lerRegistro(RaizRegistro raiz, const std::vector<std::string>& entradas) {
    std::vector<std::string> r;
    for (const std::string& e : entradas) {
        std::string valor, chave, nome;
        // Each entry makes exactly one adicionarItem call, in input order. An entry that cannot be
        // split, or whose value cannot be read, contributes an empty string.
        if (separarEntradaRegistro(e, chave, nome) &&
            !lerValor(chaveRaiz(raiz), largo(chave), largo(nome), valor))
            valor.clear();
        adicionarItem(r, valor);
    }
    return r;
}

bool nomeEIpLocal(std::string& cNome, std::string& cIp, std::string& cErro) {
    WSADATA dados{};
    // A failed startup returns before WSACleanup, which runs only after a WSAStartup that
    // succeeded.
    if (WSAStartup(MAKEWORD(1, 1), &dados) != 0) {
        cErro = "Winsock não está respondendo";
        return false;
    }
    bool ok = false;
    char nome[101] = {};
    if (gethostname(nome, sizeof nome) != 0) {
        // Only three Winsock codes get a name; any other failure leaves cErro as it was and still
        // returns false.
        switch (WSAGetLastError()) {
        case 10036:
            cErro = "WSAEInProgress";
            break;
        case 10050:
            cErro = "WSAENetDown";
            break;
        case 10093:
            cErro = "WSANotInitialised";
            break;
        default:
            break;
        }
    } else {
        cNome = nome;
        const hostent* h = gethostbyname(nome);
        if (h && h->h_addr_list && h->h_addr_list[0]) {
            const auto* b = reinterpret_cast<const unsigned char*>(h->h_addr_list[0]);
            cIp = std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) +
                  "." + std::to_string(b[3]);
            ok = true;
        } else {
            cErro = "Endereço de " + cNome + " não encontrado";
        }
    }
    WSACleanup();
    return ok;
}

bool memoriaFisica(TMemoria& mem) {
    MEMORYSTATUSEX m{};
    // The structure size must be set before GlobalMemoryStatusEx is called.
    m.dwLength = sizeof m;
    if (!GlobalMemoryStatusEx(&m)) return false;
    mem.total = m.ullTotalPhys;
    mem.disponivel = m.ullAvailPhys;
    return true;
}

std::string descricaoSO() {
    // GetVersionEx lies to programs without a manifest; RtlGetVersion tells the truth.
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    // v starts zeroed, so if ntdll or RtlGetVersion cannot be found, the version numbers passed on
    // are all 0.
    OSVERSIONINFOEXW v{};
    v.dwOSVersionInfoSize = sizeof v;
    if (HMODULE nt = GetModuleHandleW(L"ntdll.dll"))
        if (auto f = reinterpret_cast<RtlGetVersionFn>(
                reinterpret_cast<void*>(GetProcAddress(nt, "RtlGetVersion"))))
            f(&v);
    std::string nome;
    if (!lerValor(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                  L"ProductName", nome))
        nome = "Windows";
    return formatarDescricaoSO(nome, static_cast<int>(v.dwMajorVersion),
                               static_cast<int>(v.dwMinorVersion),
                               static_cast<int>(v.dwBuildNumber), v.wServicePackMajor,
                               arquiteturaAtual() == Arquitetura::Intel64);
}

std::string nomeProcessador() {
    std::string nome;
    // The result of lerValor is ignored: nome stays empty when the value is missing, and trim then
    // returns empty.
    lerValor(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
             L"ProcessorNameString", nome);
    return trim(nome);
}

Arquitetura arquiteturaAtual() {
    SYSTEM_INFO si{};
    // GetNativeSystemInfo reports the machine's architecture rather than the process's, so a
    // 32-bit build on 64-bit Windows still gets Intel64.
    GetNativeSystemInfo(&si);
    switch (si.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_INTEL:
        return Arquitetura::Intel32;
    case PROCESSOR_ARCHITECTURE_AMD64:
        return Arquitetura::Intel64;
    default:
        return Arquitetura::Outra;
    }
}

} // namespace orv
