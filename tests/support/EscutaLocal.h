#pragma once
// A TCP listener on 127.0.0.1 with a port of its own, for the tests and drivers that need a
// peer on the network. Silent (no reply given): it accepts connections, holds them open and never
// answers (a store behind a dead link, a service that hangs). Otherwise it reads each request up
// to its blank line and answers it with the reply, then closes the connection (a tiny web
// service).

// The few socket calls that differ between the systems are named once below.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace orv::teste {

namespace rede {
#ifdef _WIN32
using Soquete = SOCKET;
using Tamanho = int;
using Espera = WSAPOLLFD;
constexpr int kSemSinal = 0;
inline bool valido(Soquete s) { return s != INVALID_SOCKET; }
inline void fechar(Soquete s) { closesocket(s); }
inline int esperar(Espera* p, int ms) { return WSAPoll(p, 1, ms); }
// Winsock is started once for the process and left running.
inline const bool kIniciada = [] {
    WSADATA d{};
    return WSAStartup(MAKEWORD(2, 2), &d) == 0;
}();
#else
using Soquete = int;
using Tamanho = socklen_t;
using Espera = pollfd;
constexpr int kSemSinal = MSG_NOSIGNAL;
inline bool valido(Soquete s) { return s >= 0; }
inline void fechar(Soquete s) { close(s); }
inline int esperar(Espera* p, int ms) { return poll(p, 1, ms); }
#endif
} // namespace rede

class TEscuta {
public:
    explicit TEscuta(std::string resposta = {}) : fResposta(std::move(resposta)) {
        fSocket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in end{};
        end.sin_family = AF_INET;
        end.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        rede::Tamanho tam = sizeof end;
        if (!rede::valido(fSocket) || bind(fSocket, reinterpret_cast<sockaddr*>(&end), sizeof end) != 0 ||
            listen(fSocket, 128) != 0 ||
            getsockname(fSocket, reinterpret_cast<sockaddr*>(&end), &tam) != 0) {
            if (rede::valido(fSocket)) rede::fechar(fSocket);
            throw std::runtime_error("não foi possível abrir a escuta local");
        }
        fPorta = ntohs(end.sin_port);
        fThread = std::thread([this] { servir(); });
    }
    ~TEscuta() {
        fParar = true;
        fThread.join();
        for (rede::Soquete c : fClientes)
            rede::fechar(c);
        rede::fechar(fSocket);
    }
    TEscuta(const TEscuta&) = delete;
    TEscuta& operator=(const TEscuta&) = delete;

    int porta() const { return fPorta; }
    std::string url(const std::string& caminho = "/json") const {
        return "http://127.0.0.1:" + std::to_string(fPorta) + caminho;
    }
    // Connections accepted so far.
    int conexoes() const { return fConexoes.load(); }
    // The last request read (answering listener only), as it came.
    std::string pedido() const {
        std::lock_guard<std::mutex> trava(fMutex);
        return fPedido;
    }

private:
    void servir() {
        rede::Espera p{fSocket, POLLIN, 0};
        while (!fParar) {
            if (rede::esperar(&p, 20) <= 0) continue;
            rede::Soquete c = accept(fSocket, nullptr, nullptr);
            if (!rede::valido(c)) continue;
            ++fConexoes;
            if (fResposta.empty()) {
                fClientes.push_back(c); // held open, never answered
                continue;
            }
            std::string pedido;
            char buf[4096];
            rede::Espera pc{c, POLLIN, 0};
            while (pedido.find("\r\n\r\n") == std::string::npos && rede::esperar(&pc, 2000) > 0) {
                const int n = static_cast<int>(recv(c, buf, sizeof buf, 0));
                if (n <= 0) break;
                pedido.append(buf, static_cast<std::size_t>(n));
            }
            {
                std::lock_guard<std::mutex> trava(fMutex);
                fPedido = pedido;
            }
            send(c, fResposta.data(), static_cast<int>(fResposta.size()), rede::kSemSinal);
            rede::fechar(c);
        }
    }

    std::string fResposta;
    rede::Soquete fSocket{};
    int fPorta = 0;
    std::atomic<bool> fParar{false};
    std::atomic<int> fConexoes{0};
    std::vector<rede::Soquete> fClientes; // the silent listener's, touched by its thread only
    mutable std::mutex fMutex;
    std::string fPedido;
    std::thread fThread;
};

} // namespace orv::teste
