#pragma once
// A TCP listener on 127.0.0.1 with a port of its own, for the tests and drivers that need a
// peer on the network. Silent (no reply given): it accepts connections, holds them open and never
// answers (a store behind a dead link, a service that hangs). Otherwise it reads each request up
// to its blank line and answers it with the reply, then closes the connection (a tiny web
// service).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace orv::teste {

class TEscuta {
public:
    explicit TEscuta(std::string resposta = {}) : fResposta(std::move(resposta)) {
        fSocket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in end{};
        end.sin_family = AF_INET;
        end.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t tam = sizeof end;
        if (fSocket < 0 || bind(fSocket, reinterpret_cast<sockaddr*>(&end), sizeof end) != 0 ||
            listen(fSocket, 128) != 0 ||
            getsockname(fSocket, reinterpret_cast<sockaddr*>(&end), &tam) != 0) {
            if (fSocket >= 0) close(fSocket);
            throw std::runtime_error("não foi possível abrir a escuta local");
        }
        fPorta = ntohs(end.sin_port);
        fThread = std::thread([this] { servir(); });
    }
    ~TEscuta() {
        fParar = true;
        fThread.join();
        for (int c : fClientes)
            close(c);
        close(fSocket);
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
        pollfd p{fSocket, POLLIN, 0};
        while (!fParar) {
            if (poll(&p, 1, 20) <= 0) continue;
            int c = accept(fSocket, nullptr, nullptr);
            if (c < 0) continue;
            ++fConexoes;
            if (fResposta.empty()) {
                fClientes.push_back(c); // held open, never answered
                continue;
            }
            std::string pedido;
            char buf[4096];
            pollfd pc{c, POLLIN, 0};
            while (pedido.find("\r\n\r\n") == std::string::npos && poll(&pc, 1, 2000) > 0) {
                ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                pedido.append(buf, static_cast<std::size_t>(n));
            }
            {
                std::lock_guard<std::mutex> trava(fMutex);
                fPedido = pedido;
            }
            send(c, fResposta.data(), fResposta.size(), MSG_NOSIGNAL);
            close(c);
        }
    }

    std::string fResposta;
    int fSocket = -1;
    int fPorta = 0;
    std::atomic<bool> fParar{false};
    std::atomic<int> fConexoes{0};
    std::vector<int> fClientes; // the silent listener's, touched by its thread only
    mutable std::mutex fMutex;
    std::string fPedido;
    std::thread fThread;
};

} // namespace orv::teste
