#include "fiscal/Etapas.h"

#include "db/SqlTexto.h"
#include "support/Arquivos.h"
#include "support/Substituicoes.h"

#include <algorithm>
#include <filesystem>

namespace orv {

namespace teste {
std::function<void(std::string_view)> pontoDeParada;
} // namespace teste

namespace {
int gSessaoFiscal = 0;
} // namespace

bool executarEtapa(std::string_view nome, std::string& cError, const std::function<bool()>& etapa) {
    bool ok = false;
    cError.clear();
    try {
        ok = etapa();
    } catch (const std::exception& e) {
        cError = e.what();
        ok = false;
    } catch (...) {
        ok = false;
    }
    if (!ok) erroDesconhecido(cError, nome);
    return ok;
}

std::string sqlC(std::string_view texto) {
    return sqlVarToStr(TVariante{std::string(texto)}, "C");
}
std::string sqlI(std::int64_t valor) {
    return sqlVarToStr(TVariante{valor}, "I");
}
std::string sqlN(double valor) {
    return sqlVarToStr(TVariante{valor}, "N");
}
std::string sqlN(Currency valor) {
    return sqlVarToStr(TVariante{valor}, "N");
}
std::string sqlD(TDateTime data) {
    return sqlVarToStr(TVariante{data}, "D");
}
std::string sqlH(TDateTime hora) {
    return sqlVarToStr(TVariante{hora}, "H");
}

std::vector<std::string> pastasDiaSAT(const std::string& pastaBase) {
    namespace fs = std::filesystem;
    std::vector<std::string> nomes;
    std::error_code ec;
    fs::path raiz = caminhoFs(pastaBase + "SATCFe");
    for (fs::directory_iterator it(raiz, ec), fim; !ec && it != fim; it.increment(ec)) {
        if (it->is_directory(ec)) nomes.push_back(textoDeCaminho(it->path().filename()));
    }
    std::sort(nomes.begin(), nomes.end());
    std::reverse(nomes.begin(), nomes.end());
    for (auto& n : nomes)
        n = textoDeCaminho(raiz / caminhoFs(n)) + "/";
    return nomes;
}

int ultimaSessaoFiscal() {
    return gSessaoFiscal;
}
void lembrarSessaoFiscal(int sessao) {
    gSessaoFiscal = sessao;
}

} // namespace orv
