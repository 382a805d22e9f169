/*
 * Tests ipPublico against TEscuta listeners on 127.0.0.1. It must return the ip member of a JSON
 * reply and throw runtime_error on bad replies, non-web URLs, silence and closed ports.
 * urlIpPublico must prefer ORVANE_URL_IP over the built-in URL.
 */
#include "support/IpPublico.h"

#include "support/Ambiente.h"

#include "EscutaLocal.h"
#include "PastaTemp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

using namespace orv;
using orv::teste::TEscuta;

namespace {

// The local server is reached directly even where the environment names a proxy.
const bool kSemProxy = [] {
    // Runs once at static initialisation, so the proxy variables are gone before any test sends a
    // request.
    for (const char* v :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        apagarAmbiente(v);
    return true;
}();

std::string http(const std::string& status, const std::string& corpo) {
    // Content-Length is the body's byte count, and Connection: close matches the listener closing
    // after its one reply.
    return "HTTP/1.1 " + status +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(corpo.size()) +
           "\r\nConnection: close\r\n\r\n" + corpo;
}

TEST(IpPublico, ReadsTheIpMember) {
    TEscuta srv(http("200 OK", R"({"ip": "203.0.113.7", "city": "São Paulo"})"));
    EXPECT_EQ(ipPublico(srv.url(), 2000), "203.0.113.7");
    EXPECT_TRUE(srv.pedido().starts_with("GET /json HTTP/1.1\r\n")) << srv.pedido();
}

TEST(IpPublico, FailuresReachTheCaller) {
    struct Caso {
        const char* nome;
        std::string resposta;
    } casos[] = {
        {"not JSON", http("200 OK", "<html>ip</html>")},
        {"not an object", http("200 OK", R"(["203.0.113.7"])")},
        {"no ip member", http("200 OK", R"({"addr": "203.0.113.7"})")},
        {"ip not a text", http("200 OK", R"({"ip": 12})")},
        {"HTTP error", http("503 Service Unavailable", R"({"ip": "203.0.113.7"})")},
        {"oversized",
         http("200 OK", "{\"ip\":\"1.2.3.4\",\"x\":\"" + std::string(100000, 'x') + "\"}")},
    };
    // Each listener has one fixed reply, so every case gets its own listener.
    for (const auto& c : casos) {
        TEscuta srv(c.resposta);
        EXPECT_THROW(ipPublico(srv.url(), 2000), std::runtime_error) << c.nome;
    }
}

TEST(IpPublico, OnlyWebUrls) {
    // A file that would answer well: a configured URL must not reach it.
    const std::string arq =
        textoDeCaminho(std::filesystem::temp_directory_path() / "orvane-ip-teste.json");
    orv::teste::gravarBytes(arq, R"({"ip": "198.51.100.9"})");
    // The file holds a valid reply, so only refusing the file scheme can make this throw.
    EXPECT_THROW(ipPublico("file://" + arq, 2000), std::runtime_error);
    std::filesystem::remove(arq);
}

TEST(IpPublico, ShortTimeOutAndClosedPort) {
    {
        TEscuta mudo;
        const auto inicio = std::chrono::steady_clock::now();
        // The silent listener accepts the connection and never answers, so the call must give up
        // within three seconds.
        EXPECT_THROW(ipPublico(mudo.url(), 300), std::runtime_error);
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(3));
    }
    int porta;
    {
        TEscuta fechado(http("200 OK", "{}"));
        // The listener's socket is closed when the block ends, and the port is then used
        // afterwards.
        porta = fechado.porta();
    }
    EXPECT_THROW(ipPublico("http://127.0.0.1:" + std::to_string(porta) + "/json", 1000),
                 std::runtime_error);
}

TEST(IpPublico, UrlFromTheEnvironment) {
    // The variable is cleared before and after, so other tests see the built-in URL. Port 1 is
    // only compared as text.
    apagarAmbiente("ORVANE_URL_IP");
    EXPECT_EQ(urlIpPublico(), std::string(kUrlIpPublico));
    definirAmbiente("ORVANE_URL_IP", "http://127.0.0.1:1/json");
    EXPECT_EQ(urlIpPublico(), "http://127.0.0.1:1/json");
    apagarAmbiente("ORVANE_URL_IP");
}

} // namespace
