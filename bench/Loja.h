#pragma once
// A shop for the measuring runs: Vendara's database cloned from the throwaway server's template
// (scripts/pg.sh) with the settings of emitter 1 and its emulated SAT, the maker's stores cloned
// beside it, and a program folder (ZVCFGCFI.INI, Orvane.ini, satemu.ini) that the real program
// or an in-process shell can run from. Everything is removed on destruction.

#include "ServidorTeste.h"
#include "db/Conexao.h"

#include <cstdint>
#include <string>

namespace orv::bench {

// The sale INI text Vendara writes, with `itens` items.
std::string iniVenda(int itens);

class TLoja {
public:
    // `nome` tells the databases and the folder apart; `satemu` is the emulator library.
    TLoja(const std::string& nome, const std::string& satemu);
    ~TLoja();
    TLoja(const TLoja&) = delete;
    TLoja& operator=(const TLoja&) = delete;

    // Program folder with a trailing "/".
    const std::string& pasta() const { return fPasta; }
    const std::string& banco() const { return fBanco; }
    // The emulator's settings file; SATEMU_INI must name it in the process that sends.
    std::string iniEmulador() const { return fPasta + "satemu.ini"; }
    TConexao& conexao() { return fVD; }

    // Queues `n` sales of `itens` items of emitter 1, each with its order; operations numbered
    // from `primeira`.
    void enfileirarVendas(int n, int itens, std::int64_t primeira = 1000);
    // `n` finished rows of earlier days and several emitters: issued, cancelled and failed
    // coupons, backed up. The statistics are refreshed afterwards, as autovacuum would.
    void preencherHistorico(int n);
    // Queued sales (not the history) in status "CE".
    int emitidas();

private:
    std::string fBanco, fBancoRemoto, fPasta;
    TConexao fAdm, fVD;
};

} // namespace orv::bench
