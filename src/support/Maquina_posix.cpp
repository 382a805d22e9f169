/*
 * Answers the machine facts on POSIX systems from /proc, /etc/os-release, uname, the network
 * interfaces and the INI file that replaces the registry. A registry read loads that INI once and
 * answers each entry in order; the processor name, when asked through the registry and absent from
 * the INI, comes from /proc/cpuinfo. The host address prefers a resolved non-loopback IPv4
 * address, then an interface address.
 */
#include "support/Maquina.h"

#include "support/Arquivos.h"
#include "support/Ini.h"
#include "support/Texto.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace orv {

namespace {

// First value of a "nome : valor" line in a /proc file.
std::string campoProc(const char* arquivo, std::string_view campo) {
    // A missing file leaves the stream failed, so the loop never runs and the result is empty; the
    // first line whose trimmed name matches wins.
    std::ifstream f(arquivo);
    std::string linha;
    while (std::getline(f, linha)) {
        const std::size_t dp = linha.find(':');
        if (dp != std::string::npos && trim(linha.substr(0, dp)) == campo)
            return trim(linha.substr(dp + 1));
    }
    return {};
}

std::string ipv4(const void* endereco) {
    // Zeroed so that a failed conversion gives an empty string.
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, endereco, buf, sizeof buf);
    return buf;
}

// The first IPv4 address of an interface that is up, the loopback only when there is no other.
std::string ipDeInterface() {
    ifaddrs* lista = nullptr;
    if (getifaddrs(&lista) != 0) return {};
    std::string ip, loopback;
    for (ifaddrs* i = lista; i && ip.empty(); i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
        const std::string este = ipv4(&reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr);
        // The first loopback address is kept; the loop ends at the first other address.
        if (i->ifa_flags & IFF_LOOPBACK)
            loopback = loopback.empty() ? este : loopback;
        else
            ip = este;
    }
    freeifaddrs(lista);
    return ip.empty() ? loopback : ip;
}

} // namespace

std::string arquivoRegistro() {
    const char* env = std::getenv("ORVANE_REGISTRO");
    if (env && *env) return env;
    return pastaExecutavel() + "registro.ini";
}

std::vector<std::string> lerRegistro(RaizRegistro raiz, const std::vector<std::string>& entradas) {
    // Loaded once for all entries; each entry adds exactly one result, so results line up with
    // entries by index.
    const TIniFile ini(arquivoRegistro());
    std::vector<std::string> r;
    for (const std::string& e : entradas) {
        std::string chave, nome;
        if (!separarEntradaRegistro(e, chave, nome)) {
            adicionarItem(r, "");
            continue;
        }
        const std::string secao = nomeRaiz(raiz) + "\\" + chave;
        // An empty value name means the unnamed value, stored under the key "@".
        const std::string valor = nome.empty() ? "@" : nome;
        if (ini.ValueExists(secao, valor)) {
            adicionarItem(r, ini.ReadString(secao, valor));
        } else if (raiz == RaizRegistro::LocalMachine &&
                   iguaisSemCaixa(chave, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0") &&
                   iguaisSemCaixa(nome, "ProcessorNameString")) {
            // The one machine fact read through the registry: answered by the system itself.
            adicionarItem(r, nomeProcessador());
        } else {
            adicionarItem(r, "");
        }
    }
    return r;
}

bool nomeEIpLocal(std::string& cNome, std::string& cIp, std::string& cErro) {
    char nome[101] = {};
    // One byte is held back so the name stays terminated even when it is truncated.
    if (gethostname(nome, sizeof nome - 1) != 0) {
        cErro = std::strerror(errno);
        return false;
    }
    cNome = nome;
    addrinfo dica{};
    dica.ai_family = AF_INET;
    addrinfo* res = nullptr;
    std::string ip;
    if (getaddrinfo(nome, nullptr, &dica, &res) == 0 && res) {
        ip = ipv4(&reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr);
        freeaddrinfo(res);
    }
    // Many systems map their own name to a loopback address; the network address says more.
    if (ip.empty() || ip.starts_with("127.")) {
        const std::string rede = ipDeInterface();
        if (!rede.empty() && (ip.empty() || !rede.starts_with("127."))) ip = rede;
    }
    if (ip.empty()) {
        cErro = "Endereço de " + cNome + " não encontrado";
        return false;
    }
    cIp = ip;
    return true;
}

namespace {
// The leading decimal digits of a /proc figure ("16318128 kB" read by campoProc); 0 without any.
std::uint64_t numeroInicial(std::string_view s) {
    s = aparar(s);
    std::uint64_t v = 0;
    // from_chars stops at the first non-digit, so "16318128 kB" gives 16318128; without digits v
    // stays 0.
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}
} // namespace

bool memoriaFisica(TMemoria& mem) {
    // kB figures; "MemAvailable" is what programs can still get (cache included).
    const std::string total = campoProc("/proc/meminfo", "MemTotal");
    const std::string disp = campoProc("/proc/meminfo", "MemAvailable");
    if (!total.empty() && !disp.empty()) {
        mem.total = numeroInicial(total) * 1024;
        mem.disponivel = numeroInicial(disp) * 1024;
        // A total that parses to 0 reports failure rather than a zero memory size.
        return mem.total > 0;
    }
    struct sysinfo si {};
    if (sysinfo(&si) != 0) return false;
    mem.total = static_cast<std::uint64_t>(si.totalram) * si.mem_unit;
    // Reached when either /proc field is missing; free plus buffer memory counts as available.
    mem.disponivel = static_cast<std::uint64_t>(si.freeram + si.bufferram) * si.mem_unit;
    return true;
}

std::string descricaoSO() {
    utsname u{};
    uname(&u);
    std::string nome;
    std::ifstream f("/etc/os-release");
    std::string linha;
    while (std::getline(f, linha))
        if (linha.starts_with("PRETTY_NAME=")) {
            nome = linha.substr(12);
            if (nome.size() >= 2 && nome.front() == '"' && nome.back() == '"')
                nome = nome.substr(1, nome.size() - 2);
        }
    if (nome.empty()) nome = u.sysname;
    // "6.1.0-18-amd64": the first three numbers.
    int partes[3] = {0, 0, 0};
    const char* p = u.release;
    const char* fim = p + std::strlen(p);
    for (int& n : partes) {
        const auto r = std::from_chars(p, fim, n);
        // Example: "5.15" fills 5 and 15 and stops at the end, leaving the build 0;
        // "6.1.0-18-amd64" fills all three and stops at '-'.
        if (r.ec != std::errc() || r.ptr == fim || *r.ptr != '.') break;
        p = r.ptr + 1;
    }
    const int maior = partes[0], menor = partes[1], build = partes[2];
    // Reported as 64-bit when the machine is x86_64/amd64 or this program itself uses 8-byte
    // pointers.
    return formatarDescricaoSO(nome, maior, menor, build, 0,
                               arquiteturaAtual() == Arquitetura::Intel64 || sizeof(void*) == 8);
}

std::string nomeProcessador() {
    return campoProc("/proc/cpuinfo", "model name");
}

Arquitetura arquiteturaAtual() {
    utsname u{};
    if (uname(&u) != 0) return Arquitetura::Outra;
    const std::string m = u.machine;
    if (m == "x86_64" || m == "amd64") return Arquitetura::Intel64;
    if (m == "i386" || m == "i486" || m == "i586" || m == "i686") return Arquitetura::Intel32;
    // Any other machine name, such as aarch64, gives Outra, as does a failed uname.
    return Arquitetura::Outra;
}

} // namespace orv
