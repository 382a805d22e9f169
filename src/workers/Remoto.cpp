#include "workers/Remoto.h"

#include "support/Ini.h"
#include "support/Texto.h"

namespace orv {

namespace {

void lerDestino(const TIniFile& ini, std::string_view prefixo, TDestinoRemoto& d) {
    const std::string p(prefixo);
    d.host = trim(ini.ReadString("Remoto", p + "Host", d.host));
    d.porta = ini.ReadInteger("Remoto", p + "Porta", d.porta);
    d.banco = trim(ini.ReadString("Remoto", p + "Banco", d.banco));
    d.usuario = trim(ini.ReadString("Remoto", p + "Usuario", d.usuario));
}

} // namespace

TRemotos lerRemotos(const std::string& arquivoIni, bool desenvolvimento) {
    TRemotos r;
    r.backup = {std::string(HOST_BACKUP), PORTA_REMOTA, std::string(BANCO_BACKUP),
                std::string(USUARIO_BACKUP), std::string(SENHA_REMOTA)};
    if (desenvolvimento) {
        r.backup.host = HOST_DESENV;
        r.backup.porta = PORTA_DESENV;
        r.backup.usuario = USUARIO_DESENV;
    }
    r.erros = {std::string(HOST_ERROS), PORTA_REMOTA, std::string(BANCO_ERROS),
               std::string(USUARIO_ERROS), std::string(SENHA_REMOTA)};
    const TIniFile ini(arquivoIni);
    lerDestino(ini, "Backup", r.backup);
    lerDestino(ini, "Erros", r.erros);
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
    conexao.Connect();
    TConsulta q(&conexao);
    q.SQL = "SET statement_timeout = " + std::to_string(TEMPO_COMANDO_REMOTO * 1000);
    q.ExecSQL();
}

void executarRemoto(TConsulta& consulta, const std::string& sql) {
    consulta.Close();
    consulta.SQL = "BEGIN;" + sql + ";COMMIT";
    consulta.ExecSQL();
}

} // namespace orv
