/*
 * Connects the program to its PostgreSQL database and runs its statements there. lerIniVD reads
 * the location from an INI file into host, banco and senha, and conectarBanco applies these to
 * whichever connection it is given, so lerIniVD has to run before any connection is opened. Reads
 * go through cncSelect with one retry after a lost connection. Change statements go through
 * cncUpdate, each wrapped in one transaction. executarSql runs either kind on a caller's query,
 * and lerCfgVD and valorUnico build single-row selects on top of fisSqlSelect and read them from
 * qryServer.
 */
#include "db/DataModule.h"

#include <filesystem>

#include "support/Ini.h"
#include "support/Texto.h"

namespace orv {

TOrvane_DataModule::TOrvane_DataModule(TSatLog& log, std::string pastaBase)
    : fLog(log), fPastaBase(std::move(pastaBase)) {
    // Every query is opened on cncSelect; bound there from the start, a query used for a
    // change before any select still has a connection that conectarBanco has set up.
    for (TConsulta* q :
         {&qryProcessa, &qryServer, &qryBackup, &qryTest, &qryCCE, &qryConfig, &qryErrorLog})
        q->setConnection(&cncSelect);
}

// Messages go to the log's view only when one is attached; with none the text is dropped.
void TOrvane_DataModule::mostrarMensagem(const std::string& texto) {
    if (TLogView* view = fLog.view()) view->mostrarMensagem(texto);
}

// Returns true only when the INI file exists and parses, and it yields both a host and a database;
// the failures this method detects are logged in red.
bool TOrvane_DataModule::lerIniVD() {
    bool resultado = false;
    // fPastaBase is joined directly to the file name, so it must end with a path separator.
    const std::string caminho = fPastaBase + "ZVCFGCFI.INI";
    std::error_code ec;
    if (!std::filesystem::exists(caminho, ec)) {
        fLog.satlog("Não foi possível encontrar o arquivo ZVCFGCFI.INI!", clRed, true, true);
    } else {
        try {
            TIniFile ini(caminho);
            // LOJA defaults to empty, which leaves banco empty and fails the check below.
            std::string loja = ini.ReadString("LocalDados", "LOJA", "");
            std::string senhaSegura = ini.ReadString("ModoSistema", "SenhaSegura", "Nao");

            // host\database, optionally followed by "|" and text of Vendara's own; doubled
            // backslashes are dropped before the host is cut off.
            std::string local = loja.substr(0, loja.find('|'));
            local = substituirTudo(local, "\\\\", "");
            // For LOJA "srv\loja01|abc", the part before "|" is "srv\loja01", giving host "srv"
            // and banco "loja01"; "loja01" alone gives an empty host.
            std::size_t barra = local.find('\\');
            if (barra == std::string::npos) {
                host.clear();
                banco = local;
            } else {
                host = local.substr(0, barra);
                banco = local.substr(barra + 1);
            }
            // Only SIM, in any case, selects the secure password; any other value, including the
            // default Nao, picks the standard one.
            senha = std::string(maiusculas(senhaSegura) == "SIM" ? SENHA_SEGURA : SENHA_PADRAO);
            resultado = true;
        } catch (const std::exception&) {
            resultado = false;
        }
    }
    // Checked after every path, including a failed read, so false is returned whenever either part
    // is missing.
    if (host.empty() || banco.empty()) {
        fLog.satlog("Não é possível conectar no banco de dados!", clRed, true, true);
        resultado = false;
    }
    return resultado;
}

// Returns true at once for an open connection and records ESTADO_JA_ABERTA, so fisSqlSelect logs
// nothing. Otherwise it applies the location read by lerIniVD and the fixed settings. On failure
// it puts the exception text in cError and returns false.
bool TOrvane_DataModule::conectarBanco(TConexao& conexao, std::string& cError) {
    if (conexao.Connected()) {
        estadoConexao = ESTADO_JA_ABERTA;
        return true;
    }
    try {
        conexao.Protocol = "postgresql";
        conexao.ClientCodepage = std::string(CODIFICACAO_VD);
        conexao.HostName = host;
        conexao.Database = banco;
        conexao.User = std::string(USUARIO_VD);
        conexao.Password = senha;
        conexao.Port = PORTA_VD;
        conexao.Opcoes = opcoesConexao;
        conexao.Connect();
        bool aberta = conexao.Connected();
        // The first successful open reports ESTADO_CONECTADO and every later one
        // ESTADO_RECONECTADO; fisSqlSelect turns these into different log lines.
        estadoConexao = estadoConexao == ESTADO_NUNCA ? ESTADO_CONECTADO : ESTADO_RECONECTADO;
        return aberta;
    } catch (const std::exception& e) {
        cError = e.what();
        return false;
    }
}

// Closes the three processing queries, trying each even when an earlier close raised, then drops
// cncServer and cncUpdate; cncSelect is left as it is. Returns false if any step raised.
bool TOrvane_DataModule::desconectarBanco() {
    fLog.satlog("Desconectando banco de dados...");
    bool resultado = true;
    for (TConsulta* q : {&qryProcessa, &qryServer, &qryBackup}) {
        try {
            q->Close();
        } catch (const std::exception&) {
            resultado = false;
        }
    }
    try {
        cncServer.Disconnect();
        // No session is kept for change statements while processing is off.
        cncUpdate.Disconnect();
    } catch (const std::exception&) {
        resultado = false;
    }
    return resultado;
}

// cVariante "1", "2" or "3" picks the first, second or third value column. Any other value leaves
// cValor empty yet still returns true when the row exists. cPadrao applies only when the query
// succeeded but found no row, and cMensagem is shown whenever the result is false.
bool TOrvane_DataModule::lerCfgVD(std::string_view cCodigo, std::string_view cVariante,
                                  std::string& cValor, std::optional<std::string> cMensagem,
                                  std::optional<std::string> cPadrao) {
    cValor.clear();
    bool resultado = false;
    std::string cError;
    // For cCodigo "ABC" the key searched is CFIABCCFG.
    std::string sql = "SELECT CFIVALCFG, CFIVA1CFG, CFIVA2CFG FROM ZVCFGCFI WHERE CFICMPCFG = " +
                      sqlVarToStr("CFI" + std::string(cCodigo) + "CFG", "C") + " LIMIT 1";
    if (!fisSqlSelect(qryServer, sql, cError, true)) {
        fLog.satlog(cError, clRed);
    } else if (!qryServer.Eof()) {
        resultado = true;
        std::string_view coluna = cVariante == "1"   ? "CFIVALCFG"
                                  : cVariante == "2" ? "CFIVA1CFG"
                                  : cVariante == "3" ? "CFIVA2CFG"
                                                     : "";
        if (!coluna.empty()) {
            try {
                cValor = qryServer.FieldByName(coluna).AsString();
            } catch (const std::exception& e) {
                fLog.satlog(e.what(), clRed);
            }
        }
    } else if (cPadrao) {
        cValor = *cPadrao;
    }
    if (!resultado && cMensagem) mostrarMensagem(*cMensagem);
    return resultado;
}

std::optional<TCampo> TOrvane_DataModule::campoFIS(std::string_view cNome) {
    // A three-character name is expanded to the column pattern, so "NUM" reads CFINUMFIS; other
    // names are used as given. A missing column is logged and gives nullopt.
    std::string coluna =
        contarCaracteres(cNome) == 3 ? "CFI" + std::string(cNome) + "FIS" : std::string(cNome);
    try {
        return qryProcessa.FieldByName(coluna);
    } catch (const std::exception& e) {
        fLog.satlog("Erro ao ler CFI" + std::string(cNome) + "FIS" + "\r" + e.what(), clRed, true,
                    true);
        return std::nullopt;
    }
}

// Runs a select on cncSelect and retries once, only when the error text carries the
// lost-connection marker. With lWin1252 the PREFIXO_WIN1252 text is put before cSql, which the
// caller sees changed in place.
bool TOrvane_DataModule::fisSqlSelect(TConsulta& oQuery, std::string& cSql, std::string& cError,
                                      bool lWin1252) {
    bool resultado = false;
    for (int tentativa = 1; tentativa <= 2; ++tentativa) {
        // A fresh text per attempt: a successful second attempt must not carry the first
        // attempt's error.
        cError.clear();
        if (conectarBanco(cncSelect, cError)) {
            if (estadoConexao == ESTADO_CONECTADO)
                fLog.satlog("Banco de dados conectado.", clGreen);
            else if (estadoConexao == ESTADO_RECONECTADO)
                fLog.satlog("Banco de dados reconectado.", clGreen);
            if (lWin1252) cSql = std::string(PREFIXO_WIN1252) + cSql;
            try {
                oQuery.Close();
                oQuery.setConnection(&cncSelect);
                oQuery.SQL = cSql;
                oQuery.Open();
                resultado = true;
            } catch (const std::exception& e) {
                cError = e.what();
            }
        }
        // An empty error or any error without the marker ends the loop; only a lost connection
        // goes on to disconnect and retry.
        if (trim(cError).empty() ||
            cError.find("SQL Error: " + std::string(SEM_CONEXAO)) == std::string::npos)
            break;
        // Closing the broken session first makes conectarBanco open a new one on the next pass.
        cncSelect.Disconnect();
    }
    return resultado;
}

bool TOrvane_DataModule::fisSqlUpdate(const std::string& cSql, std::string& cError, bool lWin1252) {
    // "UPDATE t SET a=1" goes out as BEGIN;UPDATE t SET a=1;COMMIT.
    std::string texto = "BEGIN;" + cSql + ";COMMIT";
    if (lWin1252) texto = std::string(PREFIXO_WIN1252) + texto;
    // Change statements share one session of their own, kept open between calls: opening a
    // connection costs more than a whole sale's statements. Each call is still one transaction
    // and still behaves as if on a fresh connection: a session the server has ended, or one
    // opened for another location, is replaced before the text is sent.
    bool resultado = false;
    for (int tentativa = 1; tentativa <= 2; ++tentativa) {
        cError.clear();
        // fLocalUpdate holds the host, database and password the open session was made with; a
        // difference means lerIniVD changed the location since then.
        if (cncUpdate.Connected() &&
            (!cncUpdate.Viva() || fLocalUpdate != host + '\n' + banco + '\n' + senha))
            cncUpdate.Disconnect();
        if (!cncUpdate.Connected()) {
            // A failed connection ends the call at once with conectarBanco's message in cError.
            if (!conectarBanco(cncUpdate, cError)) break;
            fLocalUpdate = host + '\n' + banco + '\n' + senha;
        }
        TConsulta consulta(&cncUpdate);
        consulta.SQL = texto;
        try {
            consulta.ExecSQL();
            resultado = true;
        } catch (const std::exception& e) {
            cError = e.what();
        }
        // Whatever the text left open is rolled back, as closing the session would have done.
        cncUpdate.EncerrarTransacao();
        // A second attempt only when the session was lost before the server ran any of the
        // text (ended between two calls): otherwise the outcome is unknown and repeating the
        // text could apply it twice.
        if (resultado || cncUpdate.Connected() || !cncUpdate.NadaExecutado()) break;
    }
    // A session found broken is closed here, so the next call opens a new one.
    if (!cncUpdate.Connected()) cncUpdate.Disconnect();
    return resultado;
}

// Only text that starts with "SELECT " after trimming, in any case, is opened for rows; anything
// else is wrapped in a transaction and executed. lRaise turns the first failure into EBancoDados
// with the same message, skipping the retry. With lRetry, a lost connection (matched in lower
// case) reconnects the query's own connection and runs once more. Reconnection errors are
// swallowed, so the second attempt reports its own failure.
bool TOrvane_DataModule::executarSql(TConsulta& oQuery, std::string cSql, bool lWin1252,
                                     bool lRaise, bool lRetry) {
    const bool ehConsulta = maiusculas(copiarCaracteres(trim(cSql), 0, 7)) == "SELECT ";
    if (!ehConsulta) cSql = "BEGIN;" + cSql + ";COMMIT";
    if (lWin1252) cSql = std::string(PREFIXO_WIN1252) + cSql;
    for (int tentativa = 1; tentativa <= 2; ++tentativa) {
        std::string mensagem;
        try {
            oQuery.Close();
            oQuery.SQL = cSql;
            if (ehConsulta)
                oQuery.Open();
            else
                oQuery.ExecSQL();
            return true;
        } catch (const std::exception& e) {
            mensagem = e.what();
        }
        if (lRaise) throw EBancoDados(mensagem);
        if (!lRetry || minusculas(mensagem).find(SEM_CONEXAO) == std::string::npos) return false;
        if (TConexao* conexao = oQuery.Connection()) {
            try {
                conexao->Disconnect();
                conexao->Connect();
            } catch (const std::exception&) {
            }
        }
    }
    return false;
}

// Fetches one value of cExpressao from cTabela under cCondicao, reading the column named by cAlias
// or by the expression itself. With table X, expression MAX(ID) and alias M, the text is SELECT
// MAX(ID) AS M FROM X WHERE ... LIMIT 1. A failed query, no row, a missing column or a null value
// all leave vPadrao.
void TOrvane_DataModule::valorUnico(std::string_view cTabela, std::string_view cExpressao,
                                    TVariante& vValor, const TVariante& vPadrao,
                                    std::string_view cCondicao, std::optional<std::string> cAlias) {
    std::string alias = cAlias ? *cAlias : std::string(cExpressao);
    std::string sql = "SELECT " + std::string(cExpressao) + " AS " + alias + " FROM " +
                      std::string(cTabela) + " WHERE " + std::string(cCondicao) + " LIMIT 1";
    std::string cError;
    vValor = TVariante{};
    if (fisSqlSelect(qryServer, sql, cError, true)) {
        if (!qryServer.Eof()) {
            try {
                vValor = qryServer.FieldByName(alias).Value();
            } catch (const std::exception& e) {
                fLog.satlog(e.what(), clRed);
            }
        }
    } else {
        fLog.satlog(cError, clRed);
    }
    if (ehNulo(vValor)) vValor = vPadrao;
}

} // namespace orv
