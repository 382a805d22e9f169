/*
 * Holds the pieces the sale and cancellation pipelines share: the stage runner, the SQL literal
 * builders, the listing of the day folders under SATCFe and the serial-mismatch text.
 * executarEtapa wraps every stage call, turns anything thrown into a false result with a message,
 * and reports its timing to an optional measuring hook. Each sqlX helper passes a single value to
 * sqlVarToStr with a one-letter kind code.
 */
#include "fiscal/Etapas.h"

#include "db/SqlTexto.h"
#include "support/Arquivos.h"
#include "support/Substituicoes.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace orv {

namespace teste {
std::function<void(std::string_view)> pontoDeParada;
std::function<void(std::string_view, double)> etapaConcluida;
} // namespace teste

// cError is cleared first so a message left by an earlier stage never survives into this one; a
// catch-all failure leaves it empty for erroDesconhecido to fill with the stage name.
bool executarEtapa(std::string_view nome, std::string& cError, const std::function<bool()>& etapa) {
    bool ok = false;
    cError.clear();
    // The clock is read only when a measuring hook is set, so ordinary runs pay nothing for
    // timing.
    const auto inicio = teste::etapaConcluida ? std::chrono::steady_clock::now()
                                              : std::chrono::steady_clock::time_point{};
    try {
        ok = etapa();
    } catch (const std::exception& e) {
        cError = e.what();
        ok = false;
    } catch (...) {
        ok = false;
    }
    if (!ok) erroDesconhecido(cError, nome);
    if (teste::etapaConcluida)
        teste::etapaConcluida(
            nome, std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count());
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
    // With an error_code, a missing SATCFe folder sets ec and ends the loop with an empty list
    // instead of throwing.
    for (fs::directory_iterator it(raiz, ec), fim; !ec && it != fim; it.increment(ec)) {
        if (it->is_directory(ec)) nomes.push_back(textoDeCaminho(it->path().filename()));
    }
    // Names of the form YY-MM-DD sort in date order as text, so sorting and then reversing puts
    // the newest day first, e.g. 24-03-01 before 24-02-28.
    std::sort(nomes.begin(), nomes.end());
    std::reverse(nomes.begin(), nomes.end());
    for (auto& n : nomes)
        n = textoDeCaminho(raiz / caminhoFs(n)) + "/";
    return nomes;
}

// Line breaks are written as \r, the same separator gravarErro turns into ";".
std::string mensagemSerieDivergente(const std::string& cEquipamento, const std::string& cConfig) {
    return "Numero de série da configuração é\r diferente da retornada pelo equipamento!\r\r"
           "Equipamento : " +
           cEquipamento + "\rConfiguração: " + cConfig;
}

} // namespace orv
