// satemu-ponte-servidor as the forwarding DLL meets it: started by ponte.sh, found through the
// INI it writes, answering frames over TCP with the emulator's bytes unchanged both ways.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kEndereco = "127.0.27.2";

class Ponte : public ::testing::Test {
protected:
    void SetUp() override {
        char modelo[] = "/tmp/orv-ponte-XXXXXX";
        ASSERT_NE(mkdtemp(modelo), nullptr);
        pasta = modelo;
        ASSERT_EQ(script("iniciar '" SATEMU_PONTE_SERVIDOR "' '" + (pasta / "servidor").string() +
                         "' '" + (pasta / "satemu-ponte.ini").string() + "'"),
                  0);
        std::ifstream ini(pasta / "satemu-ponte.ini", std::ios::binary);
        std::stringstream ss;
        ss << ini.rdbuf();
        textoIni = ss.str();
        auto p = textoIni.find("porta=");
        ASSERT_NE(p, std::string::npos) << textoIni;
        porta = std::atoi(textoIni.c_str() + p + 6);
    }
    void TearDown() override {
        script("parar '" + (pasta / "servidor").string() + "'");
        fs::remove_all(pasta);
    }

    static int script(const std::string& argumentos) {
        std::string cmd = "env -u SATEMU_INI SATEMU_PONTE_ENDERECO=" + kEndereco +
                          " bash '" SATEMU_PONTE_SCRIPT "' " + argumentos + " >/dev/null";
        return std::system(cmd.c_str());
    }

    int conectar() const {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<std::uint16_t>(porta));
        inet_pton(AF_INET, kEndereco.c_str(), &sa.sin_addr);
        EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        return s;
    }

    // Sends the raw request bytes in one frame; the answer frame's bytes, or "<fechada>" when
    // the server closed the connection instead.
    std::string trocar(int s, const std::string& pedido) const {
        std::uint32_t n = static_cast<std::uint32_t>(pedido.size());
        std::string q{static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                      static_cast<char>(n >> 24)};
        q += pedido;
        send(s, q.data(), q.size(), MSG_NOSIGNAL);
        unsigned char c[4];
        if (recv(s, c, 4, MSG_WAITALL) != 4) return "<fechada>";
        std::string r(c[0] | c[1] << 8 | c[2] << 16 | static_cast<std::uint32_t>(c[3]) << 24, '\0');
        if (!r.empty() &&
            recv(s, r.data(), r.size(), MSG_WAITALL) != static_cast<ssize_t>(r.size()))
            return "<fechada>";
        return r;
    }
    std::string comando(const std::vector<std::string>& campos) const {
        std::string pedido;
        for (const auto& c : campos)
            pedido += c + '\0';
        int s = conectar();
        std::string r = trocar(s, pedido);
        close(s);
        return r;
    }

    fs::path pasta;
    std::string textoIni;
    int porta = 0;
};

} // namespace

TEST_F(Ponte, AtendeComOsBytesDoEmuladorNosDoisSentidos) {
    EXPECT_EQ(textoIni,
              "[ponte]\r\nendereco=" + kEndereco + "\r\nporta=" + std::to_string(porta) + "\r\n");
    // ponte.sh sets the device to answer in Windows-1252.
    EXPECT_EQ(comando({"ConsultarSAT", "41"}), "141|08000|SAT em opera\xe7\xe3o||");
    EXPECT_EQ(comando({"ConsultarStatusOperacional", "42", "00000000"}),
              "142|10001|C\xf3"
              "digo de ativa\xe7\xe3o inv\xe1lido||");

    // A Windows-1252 activation code arrives as the same bytes: it opens the device afterwards.
    const std::string novo = "\xe7\xf3"
                             "digo12";
    EXPECT_EQ(comando({"TrocarCodigoDeAtivacao", "43", "12345678", "1", novo, novo}).substr(0, 9),
              "143|18000");
    EXPECT_EQ(comando({"ConsultarStatusOperacional", "44", novo}).substr(0, 9), "144|10000");

    // An export it does not know answers null; a request that is no request loses its connection.
    EXPECT_EQ(comando({"Inexistente", "45"}), "0");
    EXPECT_EQ(comando({"ConsultarSAT", "46", "sobra"}), "0");
    int s = conectar();
    EXPECT_EQ(trocar(s, "ConsultarSAT"), "<fechada>");
    close(s);

    // Several requests on one connection; the server outlives the broken one above.
    s = conectar();
    EXPECT_EQ(trocar(s, std::string("ConsultarSAT\0"
                                    "47\0",
                                    16))
                  .substr(0, 9),
              "147|08000");
    EXPECT_EQ(trocar(s, std::string("ConsultarSAT\0"
                                    "48\0",
                                    16))
                  .substr(0, 9),
              "148|08000");
    close(s);
}
