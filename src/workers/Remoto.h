#pragma once
// The maker's remote stores: the fiscal store that keeps a copy of every coupon (ZVXMLNFE) and
// the support store that receives the error reports (ZVERROS). Both are PostgreSQL servers out
// on the internet; their addresses have the maker's defaults and can be changed in Orvane.ini,
// section [Remoto]:
//
//   [Remoto]
//   BackupHost=...      BackupPorta=5432   BackupBanco=...   BackupUsuario=...
//   ErrosHost=...       ErrosPorta=5432    ErrosBanco=...    ErrosUsuario=...
//   BackupSslModo=...   BackupSslRaiz=...  ErrosSslModo=...  ErrosSslRaiz=...
//
// SslModo and SslRaiz are the client library's sslmode and sslrootcert; left out, its default
// holds (encrypted when the store offers it, plain text otherwise). A relative SslRaiz is taken
// from the folder of Orvane.ini.
//
// In development mode ("desenv.set" at start) the backup defaults to the local server
// (127.0.0.1, port 1987, user postgres); keys in the file still win.
//
// Connections to the stores speak LATIN1 (a character it cannot hold goes as "?"), give up
// connecting after a few seconds and cancel a statement the server has not finished in a few
// seconds: a shop without internet must not wait on them.

#include "db/Conexao.h"

#include <functional>
#include <string>
#include <string_view>

namespace orv {

struct TDestinoRemoto {
    std::string host;
    int porta = 5432;
    std::string banco;
    std::string usuario;
    std::string senha;
    std::string sslModo; // empty: the client library's default
    std::string sslRaiz; // root certificate file for verify-ca / verify-full
};

struct TRemotos {
    TDestinoRemoto backup; // ZVXMLNFE
    TDestinoRemoto erros;  // ZVERROS
};

// The maker's defaults.
inline constexpr std::string_view HOST_BACKUP = "xml.brenholt.com.br";
inline constexpr std::string_view BANCO_BACKUP = "orvane_xml";
inline constexpr std::string_view USUARIO_BACKUP = "orvane";
inline constexpr std::string_view HOST_ERROS = "suporte.brenholt.com.br";
inline constexpr std::string_view BANCO_ERROS = "orvane_suporte";
inline constexpr std::string_view USUARIO_ERROS = "orvane";
inline constexpr int PORTA_REMOTA = 5432;
inline constexpr std::string_view SENHA_REMOTA = "tbuk6h1j0s5";
// Development mode: the backup goes to the local server.
inline constexpr std::string_view HOST_DESENV = "127.0.0.1";
inline constexpr int PORTA_DESENV = 1987;
inline constexpr std::string_view USUARIO_DESENV = "postgres";

inline constexpr int TEMPO_CONEXAO_REMOTA = 3; // seconds to connect
inline constexpr int TEMPO_COMANDO_REMOTO = 5; // seconds a statement may run

// The stores as `arquivoIni` (Orvane.ini) sets them over the defaults. A missing file gives the
// defaults.
TRemotos lerRemotos(const std::string& arquivoIni, bool desenvolvimento);

// Sets up `conexao` for the store and connects; `interromper`, when given, is asked while the
// server is waited for and ends the attempt. Raises EBancoDados.
void conectarRemoto(TConexao& conexao, const TDestinoRemoto& destino,
                    const std::function<bool()>& interromper = {});

// Main thread: the line that says whether connections to the store travel encrypted, the first
// time it is asked after a connection to that store was made in this run (`nome` names the store
// in the line: "backup", "erros"); empty afterwards and while no connection was made.
std::string linhaCriptografia(const TDestinoRemoto& destino, std::string_view nome);

// Runs a change statement on the store inside "BEGIN;" ... ";COMMIT". Raises EBancoDados.
void executarRemoto(TConsulta& consulta, const std::string& sql);

} // namespace orv
