// satemu-admin: creates or resets the emulated device, shows its state, lists and exports the
// documents it issued, and sets or clears the misbehaviour read by the library.

#include "Configuracao.h"
#include "Estado.h"
#include "Util.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

using namespace satemu;

namespace {

// The health fields of the status answer (read by the library from the state's parameters) and
// the clock offset (the ini's deslocamento_relogio).
const char* const kChavesSaude[] = {"certificado_emissao", "certificado_vencimento", "memoria_usada",
                                    "ultima_comunicacao", "pendentes"};

// Prints the usage text to standard error and returns 2, which every caller hands straight back as
// the process exit code for bad arguments.
int uso()
{
    std::cerr <<
        "uso: satemu-admin [--ini ARQUIVO] COMANDO [argumentos]\n"
        "  criar [--serie N] [--codigo C] [--cnpj CNPJ] [--sem-ativacao] [--sem-vinculo]\n"
        "        apaga o estado e cria um dispositivo novo (os valores dados vao para o ini)\n"
        "  estado                       mostra o dispositivo\n"
        "  listar                       lista os documentos emitidos\n"
        "  exportar PASTA [NCFE|CHAVE]  grava o XML dos documentos (todos ou um) em PASTA\n"
        "  falha CHAVE=VALOR ...        liga um mau comportamento (atraso_ms, rejeitar_codigo,\n"
        "                               rejeitar_vendas, sessao_errada, resposta_cortada, lixo,\n"
        "                               ocupado, travar_segundos, morrer_apos_autorizar,\n"
        "                               rejeitar_cancelamentos, alvo, vezes)\n"
        "  falha limpar                 desliga todos\n"
        "  bloquear [contribuinte|sefaz|autonomo|desativacao] | desbloquear\n"
        "  saude CHAVE=VALOR ...        o que o status informa: certificado_emissao,\n"
        "                               certificado_vencimento, ultima_comunicacao (AAAAMMDD...,\n"
        "                               ou +N/-N com d, h ou m), memoria_usada (texto ou N%),\n"
        "                               pendentes (os N últimos cupons), relogio (segundos)\n"
        "  saude limpar                 volta ao que o dispositivo informa por si\n";
    return 2;
}

// Each option is written into the [dispositivo] section of the ini as it is parsed, and the
// configuration is read only after the loop, so the new device is built from the values just
// written.
int criar(const std::string& ini, const std::vector<std::string>& a)
{
    for (size_t i = 0; i < a.size(); ++i) {
        // The lambda consumes the option's value by advancing i, so the loop's own ++i lands on
        // the next option. For example, with {"--serie","123"}, i goes from 0 to 1 inside the
        // lambda, then to 2, and the loop ends. An option given last with no value throws instead.
        auto valor = [&](const char* chave) {
            if (i + 1 >= a.size()) throw std::runtime_error(a[i] + " sem valor");
            gravarChaveIni(ini, "dispositivo", chave, a[++i]);
        };
        if (a[i] == "--serie") valor("numero_serie");
        else if (a[i] == "--codigo") valor("codigo_ativacao");
        else if (a[i] == "--cnpj") valor("cnpj_emitente");
        else if (a[i] == "--sem-ativacao") gravarChaveIni(ini, "dispositivo", "ativado", "0");
        else if (a[i] == "--sem-vinculo") gravarChaveIni(ini, "dispositivo", "vinculado", "0");
        else throw std::runtime_error("opção desconhecida: " + a[i]);
    }
    Configuracao cfg = lerConfiguracao(ini);
    // The state is erased before an Estado is opened on the same configuration, and the serial
    // printed is the one that fresh Estado reports.
    Estado::apagar(cfg);
    Estado e(cfg);
    std::cout << "dispositivo " << e.dispositivo().serie << " criado em " << cfg.pastaEstado << "\n";
    return 0;
}

const char* nomeAlvo(Falhas::Alvo a)
{
    switch (a) {
    case Falhas::Alvo::venda: return "venda";
    case Falhas::Alvo::cancelamento: return "cancelamento";
    case Falhas::Alvo::fiscal: return "fiscal";
    case Falhas::Alvo::todos: break;
    }
    return "todos";
}

// Only reads the state. Fault settings, the clock offset and the variant flags come from the ini
// configuration, while device data and health overrides come from the stored state.
int estado(const Configuracao& cfg)
{
    Estado e(cfg);
    const Dispositivo& d = e.dispositivo();
    auto ultimo = e.ultimoDocumento();
    std::cout << "ini:                 " << cfg.arquivo << "\n"
              << "pasta de estado:     " << cfg.pastaEstado << "\n"
              << "número de série:     " << d.serie << "\n"
              << "ativado:             " << (d.ativado ? "sim" : "não") << "\n"
              << "código de ativação:  " << d.codigoAtivacao << "\n"
              << "CNPJ contribuinte:   " << d.cnpjContribuinte << "\n"
              << "UF:                  " << d.uf << "\n"
              << "vinculado:           " << (d.vinculado ? "sim" : "não") << "\n"
              << "CNPJ software house: " << d.cnpjSoftwareHouse << "\n"
              << "signAC:              " << d.signAC << "\n"
              << "estado de operação:  " << d.bloqueio << "\n"
              << "último nCFe:         " << d.ultimoNcfe << "\n"
              << "último CF-e:         " << (ultimo ? ultimo->chave : "") << "\n"
              << "certificado:         " << d.cred.emissao << " a " << d.cred.vencimento << " ("
              << cfg.pastaEstado << "/certificado.pem, AC em ac.pem)\n";
    const Falhas& f = cfg.falhas;
    std::cout << "falhas:              atraso_ms=" << f.atrasoMs << " rejeitar_vendas=" << f.rejeitarVendas
              << " rejeitar_codigo=" << f.rejeitarCodigo << " sessao_errada=" << f.sessaoErrada
              << " resposta_cortada=" << f.respostaCortada << " lixo=" << f.lixo << " ocupado=" << f.ocupado
              << " travar_segundos=" << f.travarSegundos << " morrer_apos_autorizar=" << f.morrerAposAutorizar
              << " rejeitar_cancelamentos=" << f.rejeitarCancelamentos << " alvo=" << nomeAlvo(f.alvo)
              << " vezes=" << (f.vezes < 0 ? std::string("sem limite") : std::to_string(f.vezes)) << "\n";
    std::cout << "saúde:              ";
    for (const char* k : kChavesSaude) {
        // Health overrides live in the state's parameters under the "saude_" prefix. An empty
        // value means the override is unset, so it is left out of the line.
        std::string v = e.parametro(std::string("saude_") + k, "");
        if (!v.empty()) std::cout << " " << k << "=" << v;
    }
    std::cout << " relogio=" << cfg.deslocamentoRelogio << "\n";
    const Variante& v = cfg.variante;
    std::cout << "variante:            recusa_cinco_campos=" << v.recusaCincoCampos
              << " xml_indentado=" << v.xmlIndentado << " sessao_seis_digitos=" << v.sessaoSeisDigitos << "\n";
    return 0;
}

int listar(const Configuracao& cfg)
{
    Estado e(cfg);
    for (const Documento& d : e.documentos(false))
        std::cout << (d.tipo == "V" ? "venda        " : "cancelamento ") << std::string(6 - std::min<size_t>(6, std::to_string(d.ncfe).size()), '0')
                  << d.ncfe << " " << d.carimbo << " " << d.chave << " " << d.vCFe
                  << (d.cancelado ? " (cancelada)" : "") << "\n";
    return 0;
}

// a[0] is the output folder and is created if missing. An optional a[1] selects documents whose
// key or decimal nCFe equals it.
int exportar(const Configuracao& cfg, const std::vector<std::string>& a)
{
    if (a.empty()) return uso();
    Estado e(cfg);
    std::filesystem::create_directories(a[0]);
    int n = 0;
    for (const Documento& d : e.documentos(true)) {
        if (a.size() > 1 && a[1] != d.chave && a[1] != std::to_string(d.ncfe)) continue;
        // Sales are written as AD<chave>.xml and any other type as ADC<chave>.xml, so a sale with
        // key K becomes PASTA/ADK.xml.
        std::string nome = a[0] + "/" + (d.tipo == "V" ? "AD" : "ADC") + d.chave + ".xml";
        // The temporary stream writes the XML in binary mode, so its bytes are not translated, and
        // it closes at the end of the statement.
        std::ofstream(nome, std::ios::binary) << d.xml;
        std::cout << nome << "\n";
        ++n;
    }
    // Returns 1 only when a filter was given and nothing matched. Exporting with no filter from an
    // empty state prints nothing and returns 0.
    if (n == 0 && a.size() > 1) {
        std::cerr << "documento não encontrado: " << a[1] << "\n";
        return 1;
    }
    return 0;
}

int falha(const std::string& ini, const std::vector<std::string>& a)
{
    if (a.empty()) return uso();
    // "limpar" clears the whole [falhas] section, and the exit code follows the result of
    // limparSecaoIni.
    if (a[0] == "limpar") return limparSecaoIni(ini, "falhas") ? 0 : 1;
    static const std::set<std::string> chaves = {"atraso_ms", "rejeitar_codigo", "rejeitar_vendas", "sessao_errada",
                                                 "resposta_cortada", "lixo", "ocupado", "travar_segundos",
                                                 "morrer_apos_autorizar", "rejeitar_cancelamentos", "alvo",
                                                 "vezes"};
    for (const auto& par : a) {
        size_t eq = par.find('=');
        std::string chave = par.substr(0, eq);
        // Without '=', substr(0, npos) yields the whole argument, so the missing separator must be
        // tested on its own. Values are stored as given, without further checks here.
        if (eq == std::string::npos || !chaves.count(chave)) {
            std::cerr << "falha desconhecida: " << par << "\n";
            return 2;
        }
        if (!gravarChaveIni(ini, "falhas", chave, par.substr(eq + 1))) return 1;
    }
    return 0;
}

int saude(const std::string& ini, const Configuracao& cfg, const std::vector<std::string>& a)
{
    if (a.empty()) return uso();
    std::vector<std::pair<std::string, std::string>> pares;
    // "limpar" blanks every health key and sets the clock offset back to 0.
    if (a.size() == 1 && a[0] == "limpar") {
        for (const char* k : kChavesSaude) pares.emplace_back(k, "");
        pares.emplace_back("relogio", "0");
    } else {
        // Every pair is checked before anything is written, so one bad pair leaves both the state
        // and the ini unchanged.
        for (const auto& par : a) {
            size_t eq = par.find('=');
            std::string chave = par.substr(0, eq);
            bool conhecida = chave == "relogio";
            for (const char* k : kChavesSaude) conhecida = conhecida || chave == k;
            std::string valor = eq == std::string::npos ? "" : par.substr(eq + 1);
            if (eq == std::string::npos || !conhecida ||
                (chave == "relogio" && !soDigitos(valor[0] == '-' ? valor.substr(1) : valor))) {
                std::cerr << "saúde desconhecida: " << par << "\n";
                return 2;
            }
            pares.emplace_back(chave, valor);
        }
    }
    Estado e(cfg);
    // Health values are written to the state between iniciar and confirmar.
    e.iniciar();
    for (const auto& [chave, valor] : pares)
        if (chave != "relogio") e.gravarParametro("saude_" + chave, valor);
    e.confirmar();
    // relogio is not kept in the state. It goes to deslocamento_relogio in the ini's [dispositivo]
    // section, and that write happens only after the state has been confirmed.
    for (const auto& [chave, valor] : pares)
        if (chave == "relogio" && !gravarChaveIni(ini, "dispositivo", "deslocamento_relogio", valor)) return 1;
    return 0;
}

// Stores the given text as the device's operating state between iniciar and confirmar. This is the
// value estado later shows as "estado de operação".
int bloqueio(const Configuracao& cfg, const std::string& novo)
{
    Estado e(cfg);
    e.iniciar();
    e.dispositivo().bloqueio = novo;
    e.salvarDispositivo();
    e.confirmar();
    std::cout << "estado de operação: " << novo << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> a(argv + 1, argv + argc);
    std::string ini;
    // --ini is honoured only as the first two arguments. Otherwise SATEMU_INI is used, and then
    // satemu.ini.
    if (a.size() >= 2 && a[0] == "--ini") {
        ini = a[1];
        a.erase(a.begin(), a.begin() + 2);
    } else {
        const char* e = std::getenv("SATEMU_INI");
        // An empty SATEMU_INI counts as unset.
        ini = e && *e ? e : "satemu.ini";
    }
    if (a.empty()) return uso();
    std::string cmd = a[0];
    a.erase(a.begin());
    try {
        // criar/reset and falha run before the configuration is read, because they write the ini
        // themselves. criar reads it afterwards.
        if (cmd == "criar" || cmd == "reset") return criar(ini, a);
        if (cmd == "falha") return falha(ini, a);
        // The remaining commands all share this single read of the configuration.
        Configuracao cfg = lerConfiguracao(ini);
        if (cmd == "estado") return estado(cfg);
        if (cmd == "listar") return listar(cfg);
        if (cmd == "saude") return saude(ini, cfg, a);
        if (cmd == "exportar") return exportar(cfg, a);
        if (cmd == "desbloquear") return bloqueio(cfg, "DESBLOQUEADO");
        if (cmd == "bloquear") {
            // With no type, bloquear defaults to contribuinte, and any extra arguments are
            // ignored.
            std::string tipo = a.empty() ? "contribuinte" : a[0];
            if (tipo == "contribuinte") return bloqueio(cfg, "BLOQUEIO_CONTRIBUINTE");
            if (tipo == "sefaz") return bloqueio(cfg, "BLOQUEIO_SEFAZ");
            if (tipo == "autonomo") return bloqueio(cfg, "BLOQUEIO_AUTONOMO");
            if (tipo == "desativacao") return bloqueio(cfg, "BLOQUEIO_DESATIVACAO");
            return uso();
        }
        return uso();
    } catch (const std::exception& e) {
        std::cerr << "satemu-admin: " << e.what() << "\n";
        return 1;
    }
}
