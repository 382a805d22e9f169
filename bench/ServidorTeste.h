#pragma once
// The throwaway PostgreSQL server of scripts/pg.sh as the measuring drivers reach it: where it
// is, the SAT of emitter 1, and three small statements on a connection to one of its databases.

#include "db/Conexao.h"

#include <string>

namespace orv::bench {

inline constexpr const char* HOST = "127.0.0.1";
inline constexpr int PORTA = 1987;
inline constexpr const char* SENHA = "tbuk6h1j0s5";
inline constexpr const char* SERIE_SAT = "900004019";

// A connection to a database of the test server, in UTF-8.
inline void configurar(TConexao& c, const std::string& banco) {
    c.HostName = HOST;
    c.Port = PORTA;
    c.Database = banco;
    c.User = "postgres";
    c.Password = SENHA;
    c.ClientCodepage = "UTF8";
}

inline void executar(TConexao& c, const std::string& sql) {
    TConsulta q(&c);
    q.SQL = sql;
    q.ExecSQL();
}

// The first column of the first row; empty when there is none.
inline std::string valor(TConexao& c, const std::string& sql) {
    TConsulta q(&c);
    q.SQL = sql;
    q.Open();
    return q.Eof() ? std::string() : q.FieldByName(q.FieldNames().front()).AsString();
}

} // namespace orv::bench
