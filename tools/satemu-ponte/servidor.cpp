// satemu-ponte: serves the emulator library to the forwarding DLL that Windows programs load
// under Wine. It loads libsatemu.so, listens on a loopback TCP port and answers each request
// with the library's own answer, one thread per connection (the library keeps its answer per
// thread and serialises commands itself).

#include "Protocolo.h"

#include <CLI/CLI.hpp>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Indexed like kComandos and filled once in main before any connection thread starts; it is only
// read afterwards. An entry is null when the library lacks that export.
void* gFuncoes[std::size(ponte::kComandos)];

// Retries on EINTR; a zero from recv means the peer closed, which ends the connection.
bool lerTudo(int s, char* destino, std::size_t n) {
    while (n > 0) {
        ssize_t r = recv(s, destino, n, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        destino += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// MSG_NOSIGNAL makes writing to a closed peer return an error instead of raising SIGPIPE.
bool escreverTudo(int s, const std::string& dados) {
    std::size_t feito = 0;
    while (feito < dados.size()) {
        ssize_t r = send(s, dados.data() + feito, dados.size() - feito, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        feito += static_cast<std::size_t>(r);
    }
    return true;
}

// Unparseable text leaves v at 0, and only a leading number is taken: "12x" gives 12, while " 12"
// or "+12" gives 0.
int inteiro(const std::string& s) {
    int v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// Calls the export a request names with its arguments; a request the table does not know
// gets a null answer, as a library would give for nonsense.
const char* executar(const std::vector<std::string>& campos) {
    using S = const char*;
    for (std::size_t k = 0; k < std::size(ponte::kComandos); ++k) {
        const ponte::Comando& c = ponte::kComandos[k];
        if (campos[0] != c.nome) continue;
        // The field count must equal the name, the session and one field per pattern letter;
        // AtivarSAT ("issi"), for example, needs exactly 6 fields. A missing export also gets a
        // null answer.
        if (campos.size() != 2 + std::strlen(c.argumentos) || !gFuncoes[k]) return nullptr;
        void* f = gFuncoes[k];
        int sessao = inteiro(campos[1]);
        // These pointers point into campos, which outlives the library call they are passed to.
        auto a = [&](std::size_t i) { return campos[2 + i].c_str(); };
        auto n = [&](std::size_t i) { return inteiro(campos[2 + i]); };
        std::string forma = c.argumentos;
        // Each pattern maps to one function-pointer signature; a pattern in kComandos that has no
        // branch here gets a null answer.
        if (forma.empty()) return reinterpret_cast<S (*)(int)>(f)(sessao);
        if (forma == "s") return reinterpret_cast<S (*)(int, S)>(f)(sessao, a(0));
        if (forma == "ss") return reinterpret_cast<S (*)(int, S, S)>(f)(sessao, a(0), a(1));
        if (forma == "sss")
            return reinterpret_cast<S (*)(int, S, S, S)>(f)(sessao, a(0), a(1), a(2));
        if (forma == "si") return reinterpret_cast<S (*)(int, S, int)>(f)(sessao, a(0), n(1));
        if (forma == "issi")
            return reinterpret_cast<S (*)(int, int, S, S, int)>(f)(sessao, n(0), a(1), a(2), n(3));
        if (forma == "siss")
            return reinterpret_cast<S (*)(int, S, int, S, S)>(f)(sessao, a(0), n(1), a(2), a(3));
        return nullptr;
    }
    return nullptr;
}

// Serves frames until any failure: an oversized header, a short read, a request without a trailing
// zero or with fewer than the name and session, or a failed write closes the socket. An empty
// frame fails camposDoPedido. The DLL sends one request per connection, but several in a row are
// also answered.
void atender(int s) {
    for (;;) {
        char cabecalho[4];
        if (!lerTudo(s, cabecalho, 4)) break;
        std::uint32_t n = ponte::tamanhoDoQuadro(cabecalho);
        if (n > ponte::kMaiorQuadro) break;
        std::string conteudo(n, '\0');
        if (!lerTudo(s, conteudo.data(), n)) break;
        auto campos = ponte::camposDoPedido(conteudo);
        if (!campos || campos->size() < 2) break;
        // The library's answer is copied into the frame right away, on the same thread, before
        // this thread issues its next command.
        if (!escreverTudo(s, ponte::quadro(ponte::resposta(executar(*campos))))) break;
    }
    close(s);
}

// Written whole under another name first, so that whoever waits for the file never reads half.
bool escreverIni(const std::string& caminho, const std::string& endereco, int porta) {
    std::string temporario = caminho + ".novo";
    {
        std::ofstream f(temporario, std::ios::binary | std::ios::trunc);
        f << "[ponte]\r\nendereco=" << endereco << "\r\nporta=" << porta << "\r\n";
        if (!f) return false;
    }
    return std::rename(temporario.c_str(), caminho.c_str()) == 0;
}

} // namespace

// Order matters: load the library, resolve the exports, bind, read the actual port, write the ini
// files and only then accept. Because the ini is written after listen, a reader that finds the
// file can connect at once.
int main(int argc, char** argv) {
    CLI::App app{"Serve a biblioteca do emulador SAT à DLL de encaminhamento (Windows sob Wine)"};
    std::string biblioteca = SATEMU_BIBLIOTECA_PADRAO;
    std::string endereco = "127.0.0.1";
    int porta = 0;
    std::vector<std::string> inis;
    app.add_option("--biblioteca", biblioteca, "a biblioteca do emulador")->capture_default_str();
    app.add_option("--endereco", endereco, "endereço IPv4 de escuta")->capture_default_str();
    app.add_option("--porta", porta, "porta de escuta (0: uma livre)")
        ->capture_default_str()
        ->check(CLI::Range(0, 65535));
    app.add_option("--escrever-ini", inis,
                   "grava endereço e porta neste satemu-ponte.ini quando já atende (repetível)");
    CLI11_PARSE(app, argc, argv);

    // RTLD_NOW resolves all symbols at load, so a broken library fails here and not on a later
    // call.
    void* h = dlopen(biblioteca.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        std::cerr << "satemu-ponte: não foi possível carregar " << biblioteca << ": " << dlerror()
                  << "\n";
        return 1;
    }
    for (std::size_t k = 0; k < std::size(ponte::kComandos); ++k)
        gFuncoes[k] = dlsym(h, ponte::kComandos[k].nome);

    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(porta));
    if (inet_pton(AF_INET, endereco.c_str(), &sa.sin_addr) != 1) {
        std::cerr << "satemu-ponte: endereço inválido: " << endereco << "\n";
        return 1;
    }
    int escuta = socket(AF_INET, SOCK_STREAM, 0);
    int sim = 1;
    // SO_REUSEADDR lets a restarted server bind the same port while old connections linger in
    // TIME_WAIT.
    setsockopt(escuta, SOL_SOCKET, SO_REUSEADDR, &sim, sizeof sim);
    if (escuta < 0 || bind(escuta, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        listen(escuta, 16) != 0) {
        std::cerr << "satemu-ponte: não foi possível escutar em " << endereco << ":" << porta
                  << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    socklen_t tam = sizeof sa;
    // With --porta 0 the kernel picks a free port; getsockname reads the real one back, and that
    // port goes into the ini files and the startup line.
    getsockname(escuta, reinterpret_cast<sockaddr*>(&sa), &tam);
    porta = ntohs(sa.sin_port);
    for (const auto& ini : inis) {
        if (!escreverIni(ini, endereco, porta)) {
            std::cerr << "satemu-ponte: não foi possível gravar " << ini << "\n";
            return 1;
        }
    }
    std::cout << "satemu-ponte: atendendo em " << endereco << ":" << porta << std::endl;

    // Ignored as well, so that a send path without MSG_NOSIGNAL cannot kill the process.
    signal(SIGPIPE, SIG_IGN);
    for (;;) {
        int s = accept(escuta, nullptr, nullptr);
        if (s < 0) {
            // These two are transient, so accept is retried; any other error ends the server.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            std::cerr << "satemu-ponte: " << std::strerror(errno) << "\n";
            return 1;
        }
        // The detached thread owns the socket and closes it in atender.
        std::thread(atender, s).detach();
    }
}
