#pragma once
// A PostgreSQL server of one test program's own (scripts/pg.sh on another loopback address, a
// folder of its own), for tests that switch its TLS on and off or need it apart from the shared
// server. Certificates are made with openssl in its folder: a CA ("ca"), a server certificate it
// signed for the server's address ("servidor"), one it signed for another address
// ("outro_nome"), and a CA that signed nothing used here ("outra_ca").

#include "BancoTeste.h"
#include "db/Conexao.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace orv::teste {

class TServidorProprio {
public:
    // `host`: a loopback address of its own; `pgsh`: the path of scripts/pg.sh.
    TServidorProprio(std::string host, std::string pgsh)
        : fHost(std::move(host)), fPgsh(std::move(pgsh)),
          fPasta("/tmp/orvane-pg-" + fHost + "-" + std::to_string(::getpid())) {}

    const std::string& host() const { return fHost; }
    const std::string& pasta() const { return fPasta; }
    std::string tls(const std::string& nome) const { return fPasta + "/tls/" + nome; }

    int pgsh(const std::string& comando) const {
        return std::system(("ORVANE_PG_DIR='" + fPasta + "' ORVANE_PG_HOST=" + fHost + " bash '" +
                            fPgsh + "' " + comando + " >/dev/null")
                               .c_str());
    }

    // Starts it and makes the certificates (the server's files belong to the user it runs as).
    // Test programs that use the same address run one at a time: CTest may start several test
    // processes of one program at once, and the address is the program's.
    bool iniciar() const {
        fTrava = ::open(("/tmp/orvane-pg-" + fHost + ".trava").c_str(), O_CREAT | O_RDWR, 0600);
        if (fTrava < 0 || ::flock(fTrava, LOCK_EX) != 0) return false;
        if (pgsh("start") != 0) return false;
        const std::string sh =
            "set -e; mkdir -p '" + tls("") + "'; cd '" + tls("") +
            "'; o() { openssl \"$@\" 2>/dev/null; }; "
            "o req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=ca-teste -keyout ca.key -out "
            "ca.crt; "
            "o req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=outra-ca -keyout outra_ca.key "
            "-out outra_ca.crt; "
            "for p in servidor:" +
            fHost +
            " outro_nome:127.0.0.254; do n=${p%%:*}; ip=${p#*:}; "
            "o req -newkey rsa:2048 -nodes -subj /CN=$ip -keyout $n.key -out $n.csr; "
            "printf 'subjectAltName=IP:%s\\n' $ip > $n.ext; "
            "o x509 -req -in $n.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 "
            "-extfile $n.ext -out $n.crt; chmod 600 $n.key; done; "
            "chown -R \"$(stat -c %U '" +
            fPasta + "/data')\" .";
        std::string escapado;
        for (char c : sh) {
            if (c == '"' || c == '\\' || c == '$') escapado += '\\';
            escapado += c;
        }
        return std::system(("bash -c \"" + escapado + "\"").c_str()) == 0;
    }
    // Stops it and deletes its folder and the lock file scripts/pg.sh left beside it.
    void parar() const {
        pgsh("stop");
        std::remove((fPasta + ".lock").c_str());
        if (fTrava >= 0) ::close(fTrava);
        fTrava = -1;
    }

    // Connection settings for a database of this server.
    void configurar(TConexao& c, const std::string& banco = "postgres") const {
        TBancoTeste::configurar(c, banco, "UTF8");
        c.HostName = fHost;
    }

    // TLS on with the certificate `cert` ("servidor", "outro_nome"), or off (empty); returns
    // once new connections see it.
    bool mudarTls(const std::string& cert) const {
        TConexao adm;
        configurar(adm);
        adm.Connect();
        auto executar = [&](const std::string& sql) {
            TConsulta q(&adm);
            q.SQL = sql;
            q.ExecSQL();
        };
        if (cert.empty()) {
            executar("ALTER SYSTEM SET ssl = off");
        } else {
            executar("ALTER SYSTEM SET ssl_cert_file = '" + tls(cert + ".crt") + "'");
            executar("ALTER SYSTEM SET ssl_key_file = '" + tls(cert + ".key") + "'");
            executar("ALTER SYSTEM SET ssl = on");
        }
        executar("SELECT pg_reload_conf()");
        for (int i = 0; i < 100; ++i) {
            TConexao c;
            configurar(c);
            c.Connect();
            if (c.Criptografada() == !cert.empty()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

private:
    std::string fHost, fPgsh, fPasta;
    mutable int fTrava = -1;
};

} // namespace orv::teste
