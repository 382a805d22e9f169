/*
 * Reads the two remote store destinations from the settings file over the built-in defaults,
 * connects to them with short timeouts and an optional SSL mode, and wraps change statements in a
 * transaction. Worker threads connect, and each successful connection records in gCripto whether
 * it was encrypted. The main thread then asks linhaCriptografia, which reports that once per store
 * and name until the encryption state changes. gMutexCripto guards gCripto, the only state shared
 * between those threads.
 */
#include "workers/Remoto.h"

#include "support/Arquivos.h"
#include "support/Ini.h"
#include "support/Texto.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <set>

namespace orv {

namespace {

// Each key defaults to the value already in `d`, so a missing key keeps the default. Keys are the
// prefix plus the field in section "Remoto", e.g. "BackupHost" or "ErrosPorta".
void lerDestino(const TIniFile& ini, const std::string& pasta, std::string_view prefixo,
                TDestinoRemoto& d) {
    const std::string p(prefixo);
    d.host = trim(ini.ReadString("Remoto", p + "Host", d.host));
    d.porta = ini.ReadInteger("Remoto", p + "Porta", d.porta);
    d.banco = trim(ini.ReadString("Remoto", p + "Banco", d.banco));
    d.usuario = trim(ini.ReadString("Remoto", p + "Usuario", d.usuario));
    d.sslModo = trim(ini.ReadString("Remoto", p + "SslModo", d.sslModo));
    d.sslRaiz = trim(ini.ReadString("Remoto", p + "SslRaiz", d.sslRaiz));
    // A relative root certificate is joined to the settings file's folder, so it does not depend
    // on the process's working directory.
    if (!d.sslRaiz.empty() && caminhoFs(d.sslRaiz).is_relative())
        d.sslRaiz = incluirBarra(pasta) + d.sslRaiz;
}

std::string nomeDestino(const TDestinoRemoto& d) {
    // Example: host "h", porta 5432, banco "b" gives "h:5432/b"; used in messages and, with the
    // SSL mode, as the gCripto key.
    return d.host + ":" + std::to_string(d.porta) + "/" + d.banco;
}

// Per store, whether its last connection was encrypted, and whether that was told already. The
// workers connect from their own threads, the lines are logged on the main thread.
struct TCriptografia {
    bool cifrada = false;
    // Cleared when the encryption state flips, so the change is told again under every name.
    std::set<std::string> contado; // names of the stores told of it
};
std::mutex gMutexCripto;
std::map<std::string, TCriptografia> gCripto;

void registrarCriptografia(const TDestinoRemoto& d, bool cifrada) {
    std::lock_guard trava(gMutexCripto);
    // The SSL mode is part of the key, so a store reached under another mode has its own entry;
    // operator[] creates the entry on the first connection.
    TCriptografia& c = gCripto[nomeDestino(d) + "|" + d.sslModo];
    if (c.cifrada != cifrada) c.contado.clear();
    c.cifrada = cifrada;
}

// A refusal over encryption says so: the store's address alone would not tell the technician.
bool falhaDeCriptografia(const std::string& msg) {
    for (const char* t : {"SSL", "ssl", "certificate", "sslmode"})
        if (msg.find(t) != std::string::npos) return true;
    return false;
}

} // namespace

TRemotos lerRemotos(const std::string& arquivoIni, bool desenvolvimento) {
    TRemotos r;
    // The SSL fields stay empty here, which leaves the client library's default unless the file
    // sets them.
    r.backup = {std::string(HOST_BACKUP), PORTA_REMOTA, std::string(BANCO_BACKUP),
                std::string(USUARIO_BACKUP), std::string(SENHA_REMOTA), {}, {}};
    // Development mode changes only the backup's host, port and user; its database name and the
    // error store keep their defaults.
    if (desenvolvimento) {
        r.backup.host = HOST_DESENV;
        r.backup.porta = PORTA_DESENV;
        r.backup.usuario = USUARIO_DESENV;
    }
    r.erros = {std::string(HOST_ERROS), PORTA_REMOTA, std::string(BANCO_ERROS),
               std::string(USUARIO_ERROS), std::string(SENHA_REMOTA), {}, {}};
    // Read after the defaults are set, so any key present in the file wins over them.
    const TIniFile ini(arquivoIni);
    const std::string pasta = textoDeCaminho(caminhoFs(arquivoIni).parent_path());
    lerDestino(ini, pasta, "Backup", r.backup);
    lerDestino(ini, pasta, "Erros", r.erros);
    return r;
}

void conectarRemoto(TConexao& conexao, const TDestinoRemoto& destino,
                    const std::function<bool()>& interromper) {
    conexao.Protocol = "postgresql";
    conexao.HostName = destino.host;
    conexao.Port = destino.porta;
    conexao.Database = destino.banco;
    conexao.User = destino.usuario;
    conexao.Password = destino.senha;
    conexao.ClientCodepage = "LATIN1";
    conexao.ConnectTimeout = TEMPO_CONEXAO_REMOTA;
    conexao.Interromper = interromper;
    conexao.SslModo = destino.sslModo;
    conexao.SslRaiz = destino.sslRaiz;
    try {
        conexao.Connect();
    } catch (const EBancoDados& e) {
        const std::string msg = e.what();
        // The message is rewritten only when an SSL mode was configured and the error mentions SSL
        // or a certificate; any other failure is rethrown unchanged.
        if (destino.sslModo.empty() || !falhaDeCriptografia(msg)) throw;
        throw EBancoDados("SQL Error: conexão criptografada com " + nomeDestino(destino) +
                          " recusada (SslModo=" + destino.sslModo + "): " +
                          (msg.rfind("SQL Error: ", 0) == 0 ? msg.substr(11) : msg));
    }
    // Reached only after a successful connect, so a failed attempt leaves the recorded state as it
    // was.
    registrarCriptografia(destino, conexao.Criptografada());
    TConsulta q(&conexao);
    // The timeout is given in milliseconds: 5 seconds gives 5000.
    q.SQL = "SET statement_timeout = " + std::to_string(TEMPO_COMANDO_REMOTO * 1000);
    q.ExecSQL();
}

std::string linhaCriptografia(const TDestinoRemoto& destino, std::string_view nome) {
    std::lock_guard trava(gMutexCripto);
    auto it = gCripto.find(nomeDestino(destino) + "|" + destino.sslModo);
    // emplace returns false when this name was already told, so each name gets the line once per
    // state; with no connection recorded yet the result is also empty.
    if (it == gCripto.end() || !it->second.contado.emplace(nome).second) return {};
    const std::string loja = "Loja remota de " + std::string(nome) + " (" + nomeDestino(destino) + ")";
    if (it->second.cifrada) return loja + ": conexão criptografada.";
    return loja + ": conexão SEM criptografia; os dados trafegam em texto aberto "
                  "(SslModo=require em [Remoto] do Orvane.ini exige criptografia).";
}

void executarRemoto(TConsulta& consulta, const std::string& sql) {
    // Closes the query first so a query left open by earlier use can take the new statement.
    consulta.Close();
    consulta.SQL = "BEGIN;" + sql + ";COMMIT";
    consulta.ExecSQL();
}

} // namespace orv
