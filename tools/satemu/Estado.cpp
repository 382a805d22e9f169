/*
 * Keeps the emulated device's memory in one SQLite file: opening creates the folder, the tables
 * and, on first use, the single device row, then loads that row into disp_. Callers change disp_
 * and call salvarDispositivo, insert documents and sessions, all between iniciar and confirmar.
 * Cmd wraps each statement's prepare, positional binds, stepping and column reads. The database
 * runs in WAL mode with synchronous commits; a WAL hook counts log pages so that confirmar can
 * truncate the log once it grows past kPaginasWal.
 */
#include "Estado.h"

#include "Util.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace satemu {

namespace {

// The CHECK on dispositivo.id allows only id 1, so the table holds at most one device.
// documentos.chave is UNIQUE, so a second insert of the same key fails.
const char* kEsquema = R"(
CREATE TABLE IF NOT EXISTS dispositivo(
  id INTEGER PRIMARY KEY CHECK (id = 1),
  serie TEXT NOT NULL, codigo_ativacao TEXT NOT NULL, cnpj_contribuinte TEXT NOT NULL, uf INTEGER NOT NULL,
  ativado INTEGER NOT NULL, vinculado INTEGER NOT NULL, cnpj_sh TEXT NOT NULL, sign_ac TEXT NOT NULL,
  bloqueio TEXT NOT NULL, ultimo_ncfe INTEGER NOT NULL, ultima_resposta_fiscal TEXT NOT NULL, criado TEXT NOT NULL,
  chave_ac TEXT NOT NULL, cert_ac TEXT NOT NULL, chave TEXT NOT NULL, cert TEXT NOT NULL,
  cert_emissao TEXT NOT NULL, cert_vencimento TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS documentos(
  seq INTEGER PRIMARY KEY AUTOINCREMENT, ncfe INTEGER NOT NULL, chave TEXT NOT NULL UNIQUE, tipo TEXT NOT NULL,
  carimbo TEXT NOT NULL, vcfe TEXT NOT NULL, dest TEXT NOT NULL, xml TEXT NOT NULL,
  chave_cancelada TEXT NOT NULL, cancelado INTEGER NOT NULL DEFAULT 0, sessao INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS sessoes(
  numero INTEGER PRIMARY KEY, comando TEXT NOT NULL, resposta TEXT NOT NULL, carimbo TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS parametros(chave TEXT PRIMARY KEY, valor TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS registro(
  seq INTEGER PRIMARY KEY AUTOINCREMENT, carimbo TEXT NOT NULL, sessao INTEGER NOT NULL,
  comando TEXT NOT NULL, codigo TEXT NOT NULL);
)";

// One prepared statement with positional binds.
class Cmd {
public:
    Cmd(sqlite3* db, const char* sql) : db_(db)
    {
        // On failure the constructor throws, so the destructor never runs for a statement that was
        // not prepared.
        if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db));
    }
    ~Cmd() { sqlite3_finalize(st_); }
    Cmd& t(const std::string& v)
    {
        // The counter starts at 0 and is pre-incremented because SQLite parameters are numbered
        // from 1. The t and i calls must follow the order of the ? marks. SQLITE_TRANSIENT makes
        // SQLite copy the bytes, so temporaries such as a conditional "" may die before the step.
        sqlite3_bind_text(st_, ++n_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Cmd& i(long long v)
    {
        sqlite3_bind_int64(st_, ++n_, v);
        return *this;
    }
    // Returns true while a row is available and false once the statement is done; any other result
    // throws with the connection's message.
    bool linha()
    {
        int r = sqlite3_step(st_);
        if (r == SQLITE_ROW) return true;
        if (r == SQLITE_DONE) return false;
        throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db_));
    }
    // Used for statements without results; a returned row is simply ignored.
    void executar() { linha(); }
    std::string s(int c)
    {
        const unsigned char* p = sqlite3_column_text(st_, c);
        // A NULL column gives an empty string. The length comes from sqlite3_column_bytes after
        // the text call, so the copy does not stop at embedded NULs.
        return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(st_, c)) : std::string();
    }
    long long n(int c) { return sqlite3_column_int64(st_, c); }

private:
    sqlite3* db_;
    sqlite3_stmt* st_ = nullptr;
    int n_ = 0;
};

// The column order here must match the indices 0 to 10 that lerDocumento reads.
const char* kColunasDoc = "seq, ncfe, chave, tipo, carimbo, vcfe, dest, xml, chave_cancelada, cancelado, sessao";

Documento lerDocumento(Cmd& c)
{
    Documento d;
    d.seq = c.n(0);
    d.ncfe = c.n(1);
    d.chave = c.s(2);
    d.tipo = c.s(3);
    d.carimbo = c.s(4);
    d.vCFe = c.s(5);
    d.dest = c.s(6);
    d.xml = c.s(7);
    d.chaveCancelada = c.s(8);
    d.cancelado = c.n(9) != 0;
    d.sessao = static_cast<int>(c.n(10));
    return d;
}

// apagar appends the -wal, -shm and -journal suffixes to this same name.
std::string arquivoBanco(const std::string& pasta) { return pasta + "/satemu.db"; }

}  // namespace

Estado::Estado(const Configuracao& cfg) : pasta_(cfg.pastaEstado)
{
    std::error_code ec;
    std::filesystem::create_directories(pasta_, ec);
    // A failed create_directories is not checked here; the open below reports the missing folder
    // instead.
    if (sqlite3_open_v2(arquivoBanco(pasta_).c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        // sqlite3_open_v2 can return a handle even on failure; it is closed and nulled so that the
        // destructor does not use it.
        std::string erro = db_ ? sqlite3_errmsg(db_) : "sem memoria";
        sqlite3_close(db_);
        db_ = nullptr;
        throw std::runtime_error("nao foi possivel abrir o estado em " + pasta_ + ": " + erro);
    }
    // Waits up to 10 s for another process's lock before a statement fails as busy.
    sqlite3_busy_timeout(db_, 10000);
    // The state is opened for every command; checkpointing at each close would cost a sync of
    // the whole file per command. The log is folded back and truncated once it passes a bound
    // instead (see confirmar), so it stays small however long the device runs.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // SQLite calls the hook after each commit with the log's page count; it only records the
    // count, and confirmar acts on it.
    sqlite3_wal_hook(
        db_,
        [](void* estado, sqlite3*, const char*, int paginas) {
            static_cast<Estado*>(estado)->paginasWal_ = paginas;
            return SQLITE_OK;
        },
        this);
    // WAL is set before the schema, and FULL syncs each commit, so a stored answer survives a
    // power loss.
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=FULL");
    exec(kEsquema);
    Cmd c(db_, "SELECT COUNT(*) FROM dispositivo");
    c.linha();
    // An empty table leads to criar. carregar then throws if the row is still missing.
    if (c.n(0) == 0) criar(cfg);
    carregar();
}

Estado::~Estado() { sqlite3_close(db_); }

void Estado::apagar(const Configuracao& cfg)
{
    std::error_code ec;
    // The sidecar files are removed with the database, so the next open does not replay a stale
    // log. Errors, such as files that do not exist, are ignored.
    for (const char* sufixo : {"", "-wal", "-shm", "-journal"})
        std::filesystem::remove(arquivoBanco(cfg.pastaEstado) + sufixo, ec);
    for (const char* f : {"/ac.pem", "/certificado.pem"}) std::filesystem::remove(cfg.pastaEstado + f, ec);
}

void Estado::exec(const char* sql)
{
    char* erro = nullptr;
    // sqlite3_exec runs every statement in the text, which lets kEsquema create all five tables at
    // once.
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &erro) != SQLITE_OK) {
        std::string m = erro ? erro : "erro";
        sqlite3_free(erro);
        throw std::runtime_error("SQLite: " + m);
    }
}

// IMMEDIATE takes the write lock at BEGIN, so a second process waits here under the busy timeout
// and cannot fail later when it tries to upgrade a read.
void Estado::iniciar() { exec("BEGIN IMMEDIATE"); }
void Estado::confirmar()
{
    exec("COMMIT");
    // With the WAL hook above, 256 pages reported by the last commit trigger a TRUNCATE
    // checkpoint. Its result is ignored and the counter is reset in any case.
    if (paginasWal_ >= kPaginasWal) {
        // Another process using the state may hold the log: the answer is not kept waiting for
        // it, the next command tries again.
        sqlite3_busy_timeout(db_, 200);
        sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        sqlite3_busy_timeout(db_, 10000);
        paginasWal_ = 0;
    }
}
void Estado::desfazer()
{
    // Rolls back only when a transaction is open (autocommit off) and ignores the result, so it is
    // safe to call from catch blocks.
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Estado::criar(const Configuracao& cfg)
{
    // The serial and the state code are parts of every access key: refuse what cannot make one.
    if (cfg.numeroSerie.size() != 9 || !soDigitos(cfg.numeroSerie))
        throw std::runtime_error("numero_serie deve ter 9 dígitos: " + cfg.numeroSerie);
    // Accepts only two-digit values from 11 to 53; anything else is refused before any key is
    // generated.
    if (cfg.uf < 11 || cfg.uf > 53) throw std::runtime_error("uf deve ser um código de estado do IBGE: " + std::to_string(cfg.uf));
    // Keys are made outside the transaction: it is the slow part, and a second process
    // creating the same device at once simply loses the INSERT OR IGNORE.
    Credenciais cr = gerarCredenciais(cfg.numeroSerie, cfg.cnpjEmitente);
    std::string criado = formatarHora(agora(cfg.deslocamentoRelogio), "%Y%m%d%H%M%S");
    iniciar();
    try {
        // There are 15 ? marks: bloqueio starts as DESBLOQUEADO, ultimo_ncfe as 0 and the last
        // fiscal answer as empty.
        Cmd c(db_, "INSERT OR IGNORE INTO dispositivo VALUES (1,?,?,?,?,?,?,?,?,'DESBLOQUEADO',0,'',?,?,?,?,?,?,?)");
        // The taxpayer CNPJ is stored only for an activated device, and the link fields below only
        // when it is both activated and linked.
        c.t(cfg.numeroSerie).t(cfg.codigoAtivacao).t(cfg.ativado ? cfg.cnpjEmitente : "").i(cfg.uf);
        c.i(cfg.ativado).i(cfg.ativado && cfg.vinculado);
        c.t(cfg.ativado && cfg.vinculado ? cfg.cnpjSoftwareHouse : "").t(cfg.ativado && cfg.vinculado ? cfg.signAC : "");
        c.t(criado).t(cr.chaveAcPem).t(cr.certificadoAcPem).t(cr.chavePem).t(cr.certificadoPem);
        c.t(cr.emissao).t(cr.vencimento);
        c.executar();
        confirmar();
    } catch (...) {
        desfazer();
        throw;
    }
    // Loads the row that was actually stored. If another process won the INSERT, disp_ takes its
    // credentials, so the PEM files written next match the database. Write failures of these files
    // are not checked.
    carregar();
    // Public halves beside the database, for technicians verifying documents by hand.
    std::ofstream(pasta_ + "/ac.pem") << disp_.cred.certificadoAcPem;
    std::ofstream(pasta_ + "/certificado.pem") << disp_.cred.certificadoPem;
}

void Estado::carregar()
{
    Cmd c(db_, "SELECT serie, codigo_ativacao, cnpj_contribuinte, uf, ativado, vinculado, cnpj_sh, sign_ac, bloqueio, "
               "ultimo_ncfe, ultima_resposta_fiscal, criado, chave_ac, cert_ac, chave, cert, cert_emissao, "
               "cert_vencimento FROM dispositivo WHERE id = 1");
    // Reading the row with id 1 assumes the constructor has already created it.
    if (!c.linha()) throw std::runtime_error("registro do dispositivo ausente");
    Dispositivo& d = disp_;
    d.serie = c.s(0);
    d.codigoAtivacao = c.s(1);
    d.cnpjContribuinte = c.s(2);
    d.uf = static_cast<int>(c.n(3));
    d.ativado = c.n(4) != 0;
    d.vinculado = c.n(5) != 0;
    d.cnpjSoftwareHouse = c.s(6);
    d.signAC = c.s(7);
    d.bloqueio = c.s(8);
    d.ultimoNcfe = static_cast<long>(c.n(9));
    d.ultimaRespostaFiscal = c.s(10);
    d.criado = c.s(11);
    d.cred.chaveAcPem = c.s(12);
    d.cred.certificadoAcPem = c.s(13);
    d.cred.chavePem = c.s(14);
    d.cred.certificadoPem = c.s(15);
    d.cred.emissao = c.s(16);
    d.cred.vencimento = c.s(17);
}

void Estado::salvarDispositivo()
{
    const Dispositivo& d = disp_;
    // Creation date and credentials are never updated; they stay as criar wrote them. It does not
    // open a transaction itself; callers wrap it with iniciar and confirmar.
    Cmd c(db_, "UPDATE dispositivo SET serie=?, codigo_ativacao=?, cnpj_contribuinte=?, uf=?, ativado=?, vinculado=?, "
               "cnpj_sh=?, sign_ac=?, bloqueio=?, ultimo_ncfe=?, ultima_resposta_fiscal=? WHERE id = 1");
    c.t(d.serie).t(d.codigoAtivacao).t(d.cnpjContribuinte).i(d.uf).i(d.ativado).i(d.vinculado);
    c.t(d.cnpjSoftwareHouse).t(d.signAC).t(d.bloqueio).i(d.ultimoNcfe).t(d.ultimaRespostaFiscal);
    c.executar();
}

void Estado::inserirDocumento(const Documento& d)
{
    // seq comes from AUTOINCREMENT and d.seq is ignored. cancelado always starts at 0, and a
    // duplicate chave throws through executar.
    Cmd c(db_, "INSERT INTO documentos(ncfe, chave, tipo, carimbo, vcfe, dest, xml, chave_cancelada, cancelado, sessao) "
               "VALUES (?,?,?,?,?,?,?,?,0,?)");
    c.i(d.ncfe).t(d.chave).t(d.tipo).t(d.carimbo).t(d.vCFe).t(d.dest).t(d.xml).t(d.chaveCancelada).i(d.sessao);
    c.executar();
}

void Estado::marcarCancelado(const std::string& chave)
{
    // An unknown key updates nothing and raises no error.
    Cmd c(db_, "UPDATE documentos SET cancelado = 1 WHERE chave = ?");
    c.t(chave).executar();
}

std::optional<Documento> Estado::ultimoDocumento()
{
    // Latest by insertion order, not by ncfe, because numbers restart at 1 after 999999 (see
    // proximoNcfe).
    Cmd c(db_, (std::string("SELECT ") + kColunasDoc + " FROM documentos ORDER BY seq DESC LIMIT 1").c_str());
    if (!c.linha()) return std::nullopt;
    return lerDocumento(c);
}

std::optional<Documento> Estado::primeiroDocumento()
{
    Cmd c(db_, (std::string("SELECT ") + kColunasDoc + " FROM documentos ORDER BY seq LIMIT 1").c_str());
    if (!c.linha()) return std::nullopt;
    return lerDocumento(c);
}

std::optional<Documento> Estado::documentoPorChave(const std::string& chave)
{
    Cmd c(db_, (std::string("SELECT ") + kColunasDoc + " FROM documentos WHERE chave = ?").c_str());
    c.t(chave);
    if (!c.linha()) return std::nullopt;
    return lerDocumento(c);
}

std::optional<Documento> Estado::documentoPorNumero(long ncfe)
{
    // After the numbering wraps, a number can repeat; ordering by seq returns the most recent
    // document.
    Cmd c(db_, (std::string("SELECT ") + kColunasDoc + " FROM documentos WHERE ncfe = ? ORDER BY seq DESC LIMIT 1").c_str());
    c.i(ncfe);
    if (!c.linha()) return std::nullopt;
    return lerDocumento(c);
}

std::vector<Documento> Estado::documentos(bool comXml)
{
    std::vector<Documento> r;
    Cmd c(db_, (std::string("SELECT ") + kColunasDoc + " FROM documentos ORDER BY seq").c_str());
    while (c.linha()) {
        r.push_back(lerDocumento(c));
        // XML is still read from the database but cleared in the result when the caller asked for
        // none.
        if (!comXml) r.back().xml.clear();
    }
    return r;
}

long long Estado::bytesUsados()
{
    // COALESCE turns the NULL sum of an empty table into 0.
    Cmd c(db_, "SELECT COALESCE(SUM(LENGTH(xml)), 0) FROM documentos");
    c.linha();
    return c.n(0);
}

std::optional<std::string> Estado::respostaSessao(int numero)
{
    Cmd c(db_, "SELECT resposta FROM sessoes WHERE numero = ?");
    c.i(numero);
    // nullopt when no answer was stored for that session number.
    if (!c.linha()) return std::nullopt;
    return c.s(0);
}

void Estado::gravarSessao(int numero, const std::string& comando, const std::string& resposta, const std::string& carimbo)
{
    // A session number that already exists has its command and answer replaced.
    Cmd c(db_, "INSERT OR REPLACE INTO sessoes(numero, comando, resposta, carimbo) VALUES (?,?,?,?)");
    c.i(numero).t(comando).t(resposta).t(carimbo).executar();
}

std::string Estado::parametro(const std::string& chave, const std::string& padrao)
{
    Cmd c(db_, "SELECT valor FROM parametros WHERE chave = ?");
    c.t(chave);
    // The default applies only when the key has no row; a stored empty value is returned as it is.
    return c.linha() ? c.s(0) : padrao;
}

void Estado::gravarParametro(const std::string& chave, const std::string& valor)
{
    Cmd c(db_, "INSERT OR REPLACE INTO parametros(chave, valor) VALUES (?,?)");
    c.t(chave).t(valor).executar();
}

void Estado::registrar(const std::string& carimbo, int sessao, const std::string& comando, const std::string& codigo)
{
    Cmd c(db_, "INSERT INTO registro(carimbo, sessao, comando, codigo) VALUES (?,?,?,?)");
    c.t(carimbo).i(sessao).t(comando).t(codigo).executar();
}

std::vector<LinhaRegistro> Estado::registro(int limite)
{
    std::vector<LinhaRegistro> r;
    // The inner query takes the newest `limite` rows and the outer one puts them back in order.
    // With seq 1 to 10 and limite 3 it returns 8, 9, 10.
    Cmd c(db_, "SELECT carimbo, sessao, comando, codigo FROM (SELECT * FROM registro ORDER BY seq DESC LIMIT ?) ORDER BY seq");
    c.i(limite);
    while (c.linha()) r.push_back({c.s(0), static_cast<int>(c.n(1)), c.s(2), c.s(3)});
    return r;
}

}  // namespace satemu
