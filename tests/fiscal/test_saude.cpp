/*
 * Tests the SAT health checks, all against one fixed current time so that day and minute counts
 * are exact. The parsers for the device's date and memory-size texts are checked first.
 * avaliarSaude returns only the conditions that hold, in a fixed order, and nivelSaude reduces
 * them to one level. verificarSaude reports every check, including unknown ones, and
 * lerLimitesSaude reads the thresholds from an INI file.
 */
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "fiscal/Saude.h"

using namespace orv;

namespace {

// 15/06/2026 12:00:00 on this machine.
const TDateTime kAgora = codificarDataHora(2026, 6, 15, 12, 0, 0);

// A healthy device as the component presents it (dates already in the local format).
TSATInfo saudavel() {
    // Every field sits well inside the default limits: the certificate runs until 2030, almost no
    // memory is used, the last contact was 30 minutes ago, the clock is 1 minute ahead, and the
    // first and last pending keys are equal.
    TSATInfo i;
    i.NSERIE = "900004019";
    i.MT_TOTAL = "4 GB";
    i.MT_USADA = "120 KB";
    i.DH_ATUAL = "15/06/2026 12:01:00";
    i.DH_ULTIMA = "15/06/2026 11:30:00";
    i.LISTA_INICIAL = std::string(44, '0');
    i.LISTA_FINAL = std::string(44, '0');
    i.CERT_EMISSAO = "01/01/2025 00:00:00";
    i.CERT_VENCIMENTO = "01/01/2030 00:00:00";
    i.ESTADO_OPERACAO = "DESBLOQUEADO";
    return i;
}

// Joins the condition codes with single spaces, so their order matters in comparisons.
std::string codigos(const std::vector<TCondicaoSaude>& cs) {
    std::string r;
    for (const auto& c : cs) r += (r.empty() ? "" : " ") + c.cCodigo;
    return r;
}

} // namespace

// Accepts the compact YYYYMMDD[hhmmss] form, with surrounding spaces trimmed, and dd/mm/yyyy with
// an optional hh:mm or hh:mm:ss. Impossible calendar values and any other shape give 0.
TEST(Saude, DatasNosFormatosDoEquipamentoEDoComponente) {
    struct Caso {
        const char* texto;
        TDateTime esperado;
    } casos[] = {
        {"20260615123456", codificarDataHora(2026, 6, 15, 12, 34, 56)},
        {" 20260615 ", codificarData(2026, 6, 15)},
        {"15/06/2026 12:34:56", codificarDataHora(2026, 6, 15, 12, 34, 56)},
        {"15/06/2026 12:34", codificarDataHora(2026, 6, 15, 12, 34, 0)},
        {"15/06/2026", codificarData(2026, 6, 15)},
        {"", 0},
        {"0", 0},
        {"20261315000000", 0},      // month 13
        {"20260230", 0},            // 30 February
        {"20260615246000", 0},      // hour 24
        {"2026061512345X", 0},
        {"31/04/2026", 0},
        {"15-06-2026", 0},
        {"15/06/2026 1234", 0},
        {"lixo qualquer", 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto);
        EXPECT_DOUBLE_EQ(lerDataStatusSAT(c.texto), c.esperado);
    }
}

// Units are case-insensitive, may follow the number without a space, and use powers of 1024. A
// decimal comma is read and a bare number means bytes. Empty text, a unit alone, unknown units,
// negatives and malformed numbers give nullopt.
TEST(Saude, TamanhosDeMemoria) {
    struct Caso {
        const char* texto;
        std::optional<double> bytes;
    } casos[] = {
        {"4 GB", 4.0 * 1024 * 1024 * 1024}, {"120 KB", 120.0 * 1024}, {"3,5 gb", 3.5 * 1073741824.0},
        {"512MB", 512.0 * 1048576},          {"1000", 1000.0},          {"10 bytes", 10.0},
        {"", std::nullopt},                  {"GB", std::nullopt},      {"4 XB", std::nullopt},
        {"-1 KB", std::nullopt},             {"1.2.3 KB", std::nullopt},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto);
        EXPECT_EQ(lerTamanhoMemoria(c.texto), c.bytes);
    }
}

// The thresholds are inclusive. Thirty days to expiry warns and 31 does not, and 3 days plus one
// second without contact warns while one second less does not. A 5-minute clock difference warns
// in either direction and 4 minutes does not. 3235 MB of 4 GB is about 79% and stays quiet, and a
// certificate due at midnight today, twelve hours before now, still counts as due rather than
// expired.
TEST(Saude, CadaCondicaoComSeuNivel) {
    struct Caso {
        const char* nome;
        std::function<void(TSATInfo&)> mudar;
        std::string codigos;     // conditions that hold, in order
        TNivelSaude nivel;
        std::string trechoTexto; // part of the first condition's text
    } casos[] = {
        {"saudável", [](TSATInfo&) {}, "", TNivelSaude::Ok, ""},
        {"certificado vence em 30 dias", [](TSATInfo& i) { i.CERT_VENCIMENTO = "20260715"; },
         "CERTIFICADO_VENCENDO", TNivelSaude::Aviso, "vence em 30 dias (15/07/2026)"},
        {"certificado vence em 31 dias", [](TSATInfo& i) { i.CERT_VENCIMENTO = "20260716"; },
         "", TNivelSaude::Ok, ""},
        {"certificado vence hoje", [](TSATInfo& i) { i.CERT_VENCIMENTO = "15/06/2026 00:00:00"; },
         "CERTIFICADO_VENCENDO", TNivelSaude::Aviso, "vence hoje"},
        {"certificado vencido ontem", [](TSATInfo& i) { i.CERT_VENCIMENTO = "20260614"; },
         "CERTIFICADO_VENCIDO", TNivelSaude::Falha, "vencido em 14/06/2026"},
        {"memória em 80%",
         [](TSATInfo& i) {
             // 800 of 1000 is exactly 80%, which already warns.
             i.MT_TOTAL = "1000";
             i.MT_USADA = "800";
         },
         "MEMORIA_CHEIA", TNivelSaude::Aviso, "80% (800 de 1000)"},
        {"memória em 85% com unidades", [](TSATInfo& i) { i.MT_USADA = "3,4 GB"; },
         "MEMORIA_CHEIA", TNivelSaude::Aviso, "85% (3,4 GB de 4 GB)"},
        {"memória em 79%", [](TSATInfo& i) { i.MT_USADA = "3235 MB"; }, "", TNivelSaude::Ok, ""},
        {"três dias sem comunicar", [](TSATInfo& i) { i.DH_ULTIMA = "20260612115959"; },
         "SEM_COMUNICACAO", TNivelSaude::Aviso, "há 3 dias"},
        {"quase três dias", [](TSATInfo& i) { i.DH_ULTIMA = "20260612120001"; }, "",
         TNivelSaude::Ok, ""},
        {"cupons pendentes há um dia",
         [](TSATInfo& i) {
             // Exactly 24 hours since the last contact, with differing first and last keys, is
             // enough to report pending coupons; the next case, with a recent contact, is not.
             i.DH_ULTIMA = "14/06/2026 12:00:00";
             i.LISTA_INICIAL = "35260608723218000186599000040190000011234567";
             i.LISTA_FINAL = "35260608723218000186599000040190000051234567";
         },
         "CUPONS_PENDENTES", TNivelSaude::Aviso, "aguardando transmissão"},
        {"cupons pendentes há minutos",
         [](TSATInfo& i) { i.LISTA_INICIAL = "35260608723218000186599000040190000011234567"; },
         "", TNivelSaude::Ok, ""},
        {"relógio 5 minutos adiantado", [](TSATInfo& i) { i.DH_ATUAL = "20260615120500"; },
         "RELOGIO_DIVERGENTE", TNivelSaude::Aviso, "difere 5 minutos"},
        {"relógio 10 minutos atrasado", [](TSATInfo& i) { i.DH_ATUAL = "15/06/2026 11:50:00"; },
         "RELOGIO_DIVERGENTE", TNivelSaude::Aviso, "difere 10 minutos"},
        {"relógio 4 minutos", [](TSATInfo& i) { i.DH_ATUAL = "15/06/2026 11:56:00"; }, "",
         TNivelSaude::Ok, ""},
        {"bloqueio pela SEFAZ", [](TSATInfo& i) { i.ESTADO_OPERACAO = "BLOQUEIO_SEFAZ"; },
         "SAT_BLOQUEADO", TNivelSaude::Falha, "SAT bloqueado (BLOQUEIO_SEFAZ)"},
        {"bloqueio como número", [](TSATInfo& i) { i.ESTADO_OPERACAO = "2"; }, "SAT_BLOQUEADO",
         TNivelSaude::Falha, "(2)"},
        {"desbloqueado como número", [](TSATInfo& i) { i.ESTADO_OPERACAO = "0"; }, "",
         TNivelSaude::Ok, ""},
        {"várias ao mesmo tempo",
         [](TSATInfo& i) {
             // Five days to expiry, a blocked state and a clock one hour ahead all hold at once.
             // The block makes the level Falha, while the first text is the certificate's.
             i.CERT_VENCIMENTO = "20260620";
             i.ESTADO_OPERACAO = "BLOQUEIO_AUTONOMO";
             i.DH_ATUAL = "20260615130000";
         },
         "CERTIFICADO_VENCENDO RELOGIO_DIVERGENTE SAT_BLOQUEADO", TNivelSaude::Falha,
         "vence em 5 dias"},
        // Unreadable fields are unknown: no alert, no crash.
        {"campos ilegíveis",
         [](TSATInfo& i) {
             // Unreadable values make a check unknown rather than failing it, so none of these
             // produces a condition.
             i.CERT_VENCIMENTO = "";
             i.MT_TOTAL = "muita";
             i.MT_USADA = "";
             i.DH_ULTIMA = "ontem";
             i.DH_ATUAL = "99/99/9999";
             i.ESTADO_OPERACAO = "";
         },
         "", TNivelSaude::Ok, ""},
        {"memória total zero", [](TSATInfo& i) { i.MT_TOTAL = "0 KB"; }, "", TNivelSaude::Ok, ""},
        {"tudo vazio", [](TSATInfo& i) { i = TSATInfo{}; }, "", TNivelSaude::Ok, ""},
    };
    // The default limits are 30 days for the certificate, 80% memory, 3 days without contact, 24
    // hours with pending coupons and 5 minutes of clock difference.
    const TLimitesSaude limites;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // A fresh healthy copy for each case keeps one case's changes out of the next.
        TSATInfo info = saudavel();
        c.mudar(info);
        const auto condicoes = avaliarSaude(info, kAgora, limites);
        EXPECT_EQ(codigos(condicoes), c.codigos);
        EXPECT_EQ(nivelSaude(condicoes), c.nivel);
        // Every reported condition must carry both a text and an action.
        for (const auto& cond : condicoes) {
            EXPECT_FALSE(cond.cTexto.empty());
            EXPECT_FALSE(cond.cAcao.empty());
        }
        if (!condicoes.empty()) {
            EXPECT_NE(condicoes.front().cTexto.find(c.trechoTexto), std::string::npos)
                << condicoes.front().cTexto;
        }
    }
}

TEST(Saude, RelatorioCompletoDizOQueEDesconhecido) {
    TSATInfo info = saudavel();
    info.DH_ULTIMA = "ontem";
    // With DH_ULTIMA unreadable, the full report still lists all six checks at level Ok, marking
    // only the communication check as unknown and quoting the raw value.
    const auto todas = verificarSaude(info, kAgora, TLimitesSaude{});
    EXPECT_EQ(codigos(todas), "CERTIFICADO MEMORIA COMUNICACAO PENDENTES RELOGIO BLOQUEIO");
    for (const auto& c : todas) {
        SCOPED_TRACE(c.cCodigo);
        EXPECT_EQ(c.nivel, TNivelSaude::Ok);
        EXPECT_EQ(c.lDesconhecido, c.cCodigo == "COMUNICACAO");
    }
    EXPECT_EQ(todas[2].cTexto, "Último contato do SAT com a SEFAZ desconhecido (DH_ULTIMA = 'ontem')");
    EXPECT_EQ(todas[0].cTexto, "Certificado digital do SAT válido até 01/01/2030.");
}

TEST(Saude, LimitesDoOrvaneIni) {
    const auto pasta = std::filesystem::temp_directory_path() / "orv_saude_limites";
    std::filesystem::create_directories(pasta);
    const std::string arq = (pasta / "Orvane.ini").string();
    // CRLF line ends and another section before [Alertas] must not disturb reading, and
    // HorasPendentes is absent.
    std::ofstream(arq) << "[Geral]\r\nEmissor=1\r\n[Alertas]\r\nCertificadoDias=10\r\n"
                          "MemoriaPercentual=0\r\nComunicacaoDias=abc\r\nRelogioMinutos=2\r\n";
    const TLimitesSaude l = lerLimitesSaude(arq);
    EXPECT_EQ(l.nDiasCertificado, 10);
    // Zero is kept as a value, which turns that warning off.
    EXPECT_EQ(l.nMemoriaPercentual, 0);
    EXPECT_EQ(l.nDiasComunicacao, 3); // unreadable: the default
    EXPECT_EQ(l.nHorasPendentes, 24);
    EXPECT_EQ(l.nMinutosRelogio, 2);

    TSATInfo info = saudavel();
    info.CERT_VENCIMENTO = "20260701"; // 16 days: quiet with 10
    info.MT_USADA = "4 GB";            // full, but the warning is off
    info.DH_ATUAL = "15/06/2026 12:02:00";
    // Sixteen days left is beyond the 10-day limit, full memory is ignored with the percentage at
    // 0, and 2 minutes reaches the 2-minute limit, so only the clock warns.
    EXPECT_EQ(codigos(avaliarSaude(info, kAgora, l)), "RELOGIO_DIVERGENTE");
    // A warning switched off never hides an expired certificate.
    TLimitesSaude semAvisos{0, 0, 0, 0, 0};
    info.CERT_VENCIMENTO = "20260101";
    // With every limit at 0, the 2-minute clock difference is no longer reported.
    EXPECT_EQ(codigos(avaliarSaude(info, kAgora, semAvisos)), "CERTIFICADO_VENCIDO");

    // A missing file gives the defaults.
    const TLimitesSaude padrao = lerLimitesSaude((pasta / "nao_existe.ini").string());
    EXPECT_EQ(padrao.nDiasCertificado, 30);
    EXPECT_EQ(padrao.nMemoriaPercentual, 80);
    EXPECT_EQ(padrao.nMinutosRelogio, 5);
    std::filesystem::remove_all(pasta);
}
