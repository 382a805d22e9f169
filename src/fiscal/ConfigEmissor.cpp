/*
 * Reads the emitter's settings from two sources and checks them. The SAT device row fills the
 * device fields of one TVDConfig, and Vendara's settings are read code by code into another.
 * copiarDispositivo then moves exactly the fields lerDispositivoSAT fills into the main settings.
 * faltaNoEmissor and versaoVDCompativel judge the merged result, so they assume both reads and the
 * copy ran first.
 */
#include "fiscal/ConfigEmissor.h"

#include "db/DataModule.h"
#include "db/SqlTexto.h"
#include "support/Substituicoes.h"
#include "support/Texto.h"

namespace orv {

bool lerDispositivoSAT(TOrvane_DataModule& dm, const std::string& emissor, TVDConfig& disp,
                       std::string& cError) {
    // Only the first matching row is used, and `emissor` goes into the text unquoted, as a number.
    std::string cSql = "SELECT * FROM ZVEDFCFI WHERE ( CFITIPEDF = " + sqlTexto("SAT") +
                       " ) AND ( CFICODEDF = " + emissor + " ) LIMIT 1";
    auto& qry = dm.qryConfig;
    if (!dm.fisSqlSelect(qry, cSql, cError)) return false;
    // The query is closed on this path as well as on success, so qryConfig is left closed either
    // way.
    if (qry.IsEmpty()) {
        qry.Close();
        cError = "Não foram encontradas configurações para SATCFe!";
        return false;
    }
    // A column the row lacks reads as an empty string instead of failing the whole read.
    auto coluna = [&](const char* nome) {
        auto f = qry.FindField(nome);
        return f ? f->AsString() : std::string();
    };
    disp.CFINCGCTR = coluna("CFICNCEDF");
    disp.CFINSSCTR = coluna("CFISEREDF");
    disp.CFISEQCTR = coluna("CFIMODEDF");
    disp.CFISDLCTR = coluna("CFIDLLEDF");
    disp.CFISAMCTR = coluna("CFIAMBEDF");
    disp.CFISSCCTR = coluna("CFICNSEDF");
    disp.CFISSACTR = coluna("CFIASSEDF");
    disp.CFIINECTR = coluna("CFIIECEDF");
    disp.CFIINMCTR = coluna("CFIIMCEDF");
    // The page code is the only integer field, and when its column is absent `disp` keeps its
    // previous value.
    if (auto f = qry.FindField("CFIPGCEDF")) disp.CFISPGCTR = static_cast<int>(f->AsInteger());
    disp.CFISU8CTR = coluna("CFIUT8EDF");
    disp.CFISVECTR = coluna("CFIVSAEDF");
    disp.CFISCACTR = coluna("CFICATEDF");
    disp.CFISPRCTR = coluna("CFIRPREDF");
    disp.CFISPUCTR = coluna("CFIUPEEDF");
    disp.CFISPSCTR = coluna("CFISPEEDF");
    disp.CFISIPCTR = coluna("CFIRIPEDF");
    disp.CFISMACTR = coluna("CFIRMAEDF");
    disp.CFISGTCTR = coluna("CFIRGTEDF");
    disp.CFISD1CTR = coluna("CFIRD1EDF");
    disp.CFISD2CTR = coluna("CFIRD2EDF");
    qry.Close();
    return true;
}

bool lerConfigVendara(TOrvane_DataModule& dm, TVDConfig& cfg) {
    struct Leitura {
        const char* codigo;
        const char* variante;
        std::string TVDConfig::*campo;
        const char* mensagem;
    };
    // Each entry gives a Vendara code, its variant, the field to fill and the message lerCfgVD
    // shows when the value is missing.
    static const Leitura leituras[] = {
        {"NLJ", "1", &TVDConfig::CFINLJCTR,
         "Não foi possivel ler o número da unidade de negócios!"},
        {"RIF", "1", &TVDConfig::CFIRIFCTR, "Não foi possivel ler o regime tributário!"},
        {"SER", "1", &TVDConfig::CFISERCTR, "Não foi possivel ler o número de série da empresa!"},
        {"VER", "1", &TVDConfig::CFIVERCTR_TXT, "Não foi possível ler o número da versão do VD!"},
        {"RLS", "1", &TVDConfig::CFIRLSCTR_TXT, "Não foi possível ler o número da versão do VD!"},
        {"VER", "3", &TVDConfig::CFIVERCTR_WIN,
         "Não foi possível ler o número da versão do VD-WINDOWS !"},
        {"RLS", "3", &TVDConfig::CFIRLSCTR_WIN,
         "Não foi possível ler o número da release do VD-WINDOWS !"},
        {"VEX", "1", &TVDConfig::CFIVEXCTR_TXT,
         "Não foi possível ler o número do executável do VD !"},
        {"VEX", "3", &TVDConfig::CFIVEXCTR_WIN,
         "Não foi possível ler o número do executável do VD-WINDOWS !"},
        {"NOM", "1", &TVDConfig::CLIENTE, "Não foi possível ler o nome da empresa!"},
    };
    // The loop stops at the first failure: fields of earlier entries are already overwritten, and
    // later ones keep their previous values.
    for (const auto& l : leituras) {
        if (!dm.lerCfgVD(l.codigo, l.variante, cfg.*(l.campo), std::string(l.mensagem)))
            return false;
    }
    // These optional settings take the given default when absent, show no message, and their
    // results are not checked.
    dm.lerCfgVD("CNX", "1", cfg.CFICNXCTR, std::nullopt, std::string("N"));
    dm.lerCfgVD("UBF", "1", cfg.CFIUBFCTR, std::nullopt, std::string("S"));
    dm.lerCfgVD("DCP", "1", cfg.CFIDCPCTR, std::nullopt, std::string("2"));
    dm.lerCfgVD("URE", "1", cfg.CFIURECTR, std::nullopt, std::string("N"));
    // The company name is decoded with kDecodificar and trimmed only after every required read
    // succeeded.
    cfg.CLIENTE = trim(codificarTexto(cfg.CLIENTE, kDecodificar));
    return true;
}

// The 20 text device fields and the page code are copied, and every other field of `cfg`, such as
// the Vendara settings, is left untouched.
void copiarDispositivo(const TVDConfig& disp, TVDConfig& cfg) {
    for (std::string TVDConfig::*campo :
         {&TVDConfig::CFINCGCTR, &TVDConfig::CFINSSCTR, &TVDConfig::CFISEQCTR,
          &TVDConfig::CFISDLCTR, &TVDConfig::CFISAMCTR, &TVDConfig::CFISSCCTR,
          &TVDConfig::CFISSACTR, &TVDConfig::CFIINECTR, &TVDConfig::CFIINMCTR,
          &TVDConfig::CFISU8CTR, &TVDConfig::CFISVECTR, &TVDConfig::CFISCACTR,
          &TVDConfig::CFISPRCTR, &TVDConfig::CFISPUCTR, &TVDConfig::CFISPSCTR,
          &TVDConfig::CFISIPCTR, &TVDConfig::CFISMACTR, &TVDConfig::CFISGTCTR,
          &TVDConfig::CFISD1CTR, &TVDConfig::CFISD2CTR})
        cfg.*campo = disp.*campo;
    cfg.CFISPGCTR = disp.CFISPGCTR;
}

// Only the first missing item is reported, CNPJ before state registration, and a value of only
// spaces counts as missing.
std::string faltaNoEmissor(const TVDConfig& cfg) {
    if (trim(cfg.CFINCGCTR).empty()) return "CNPJ do contribuinte não informado!";
    if (trim(cfg.CFIINECTR).empty()) return "Inscrição estadual do contribuinte não informada!";
    return {};
}

// The release is padded with zeros on the left to three characters but never cut, so version
// "3.12" with release "5" gives "3.12.005".
std::string versaoVD(const TVDConfig& cfg) {
    std::string release = trim(cfg.CFIRLSCTR_TXT);
    if (release.size() < 3) release.insert(0, 3 - release.size(), '0');
    return trim(cfg.CFIVERCTR_TXT) + "." + release;
}

// The comparison is character by character, so "3.12.005" is below "3.12.168" because '0' < '1' at
// the first character that differs.
bool versaoVDCompativel(const TVDConfig& cfg) {
    return versaoVD(cfg) >= VERSAO_MINIMA_VD;
}

} // namespace orv
