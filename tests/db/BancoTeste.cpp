/*
 * Implements the database test helpers. Each TBancoTeste clones a server template into a database
 * named from the process id and a counter, runs statements on its own connection, and drops the
 * database on destruction. Creating, dropping and ending sessions all go through one shared
 * administrator connection to the "postgres" database, opened when first needed. TPastaTemp makes
 * a unique folder under the system temp directory and deletes it recursively; escreverIniVD writes
 * the INI into it. TLogMemoria answers searches over the lines it recorded.
 */
#include "BancoTeste.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <unistd.h>

namespace orv::teste {

namespace {

// Per-process sequence; with the pid it makes names such as "t_4242_3" for the third database of
// process 4242.
std::atomic<int> gContador{0};

// The administrator's connection to the server's own database, opened once per process.
TConexao& administrador() {
    static TConexao adm;
    // Checked on every call, so an administrator connection that was lost is reconfigured and
    // reopened.
    if (!adm.Connected()) {
        TBancoTeste::configurar(adm, "postgres", "UTF8");
        try {
            adm.Connect();
        } catch (const EBancoDados& e) {
            throw std::runtime_error(std::string(e.what()) +
                                     "\nIs the test server running? bash scripts/pg.sh start");
        }
    }
    return adm;
}

void executarAdm(const std::string& sql) {
    TConsulta q(&administrador());
    q.SQL = sql;
    q.ExecSQL();
}

} // namespace

std::string hostTeste() {
    const char* h = std::getenv("ORVANE_PG_TESTE_HOST");
    return h && *h ? std::string(h) : std::string(PG_HOST);
}

void TBancoTeste::configurar(TConexao& c, const std::string& banco, const std::string& pagina) {
    c.HostName = hostTeste();
    c.Port = PG_PORTA;
    c.Database = banco;
    c.User = "postgres";
    c.Password = PG_SENHA;
    c.ClientCodepage = pagina;
}

TBancoTeste::TBancoTeste(std::string_view modelo) {
    fNome = "t_" + std::to_string(::getpid()) + "_" + std::to_string(++gContador);
    // Drops first, so a database left by an earlier process with the same pid and counter cannot
    // make CREATE fail.
    executarAdm("DROP DATABASE IF EXISTS " + fNome + " WITH (FORCE)");
    executarAdm("CREATE DATABASE " + fNome + " TEMPLATE " + std::string(modelo));
    configurar(fConexao, fNome, "UTF8");
    fConexao.Connect();
}

TBancoTeste::~TBancoTeste() {
    fConexao.Disconnect();
    // Failures are swallowed so the destructor never throws.
    try {
        executarAdm("DROP DATABASE IF EXISTS " + fNome + " WITH (FORCE)");
    } catch (const std::exception&) {
    }
}

void TBancoTeste::executar(const std::string& sql) {
    TConsulta q(&fConexao);
    q.SQL = sql;
    q.ExecSQL();
}

std::string TBancoTeste::valor(const std::string& sql) {
    TConsulta q(&fConexao);
    q.SQL = sql;
    q.Open();
    if (q.Eof() || q.FieldCount() == 0) return {};
    TCampo c(q.FieldByName(q.FieldNames().front()));
    return c.AsString();
}

void TBancoTeste::derrubarSessoes() {
    // Skips this helper's own backend, so fConexao stays usable afterwards.
    executarAdm("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + fNome +
                "' AND pid <> " + std::to_string(fConexao.pidServidor()));
}

void TBancoTeste::derrubarSessao(int pid) {
    executarAdm("SELECT pg_terminate_backend(" + std::to_string(pid) + ")");
    // The backend is gone once it no longer shows; wait for it so the next statement of the
    // test meets a closed socket.
    for (int i = 0; i < 200; ++i) {
        TConsulta q(&administrador());
        q.SQL = "SELECT 1 FROM pg_stat_activity WHERE pid = " + std::to_string(pid);
        q.Open();
        if (q.Eof()) return;
        ::usleep(10000);
    }
}

TPastaTemp::TPastaTemp() {
    std::string modelo = (std::filesystem::temp_directory_path() / "orvane-db-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, which is why it is given the string's mutable
    // buffer.
    if (!::mkdtemp(modelo.data())) throw std::runtime_error("mkdtemp falhou");
    fCaminho = modelo + "/";
}

TPastaTemp::~TPastaTemp() {
    std::error_code ec;
    // Uses the error_code overload so removal errors never throw from the destructor.
    std::filesystem::remove_all(fCaminho, ec);
}

void TPastaTemp::escrever(const std::string& nome, const std::string& conteudo) const {
    std::ofstream(fCaminho + nome, std::ios::binary) << conteudo;
}

void escreverIniVD(const TPastaTemp& pasta, const std::string& banco,
                   const std::string& senhaSegura) {
    pasta.escrever("ZVCFGCFI.INI", "[LocalDados]\r\nLOJA=" + hostTeste() + "\\" + banco +
                                       "|teste\r\n[ModoSistema]\r\nSenhaSegura=" + senhaSegura +
                                       "\r\n");
}

int TLogMemoria::contar(std::string_view trecho) const {
    int n = 0;
    for (const auto& [linha, cor] : registro)
        if (linha.find(trecho) != std::string::npos) ++n;
    return n;
}

TColor TLogMemoria::cor(std::string_view trecho) const {
    TColor c = clBlack;
    // Later matches overwrite earlier ones, so the colour of the last matching line wins.
    for (const auto& [linha, corLinha] : registro)
        if (linha.find(trecho) != std::string::npos) c = corLinha;
    return c;
}

} // namespace orv::teste
