/*
 * Classifies status texts as errors and queues them as rows of ZVODECFI. textoIndicaErro decides,
 * sqlLogErro builds the insert from the queue row, registrarLogErro runs it through the data
 * module, and registrarStatusErro chains them for one failed row, logging in black or red.
 */
#include "fiscal/LogErro.h"

#include <array>

#include "db/DataModule.h"
#include "support/Texto.h"

namespace orv {

bool textoIndicaErro(std::string_view cTexto) {
    static constexpr std::array<std::string_view, 4> kMarcas{"FALHA", "ERRO", "REJEI",
                                                             "NOTA(S) NAO CONFIRMADAS"};
    // Upper-casing first makes the match case-blind, so "Falha na comunicacao" matches "FALHA",
    // and "REJEI" catches any word that begins that way.
    const std::string texto = maiusculas(cTexto);
    for (std::string_view marca : kMarcas)
        if (texto.find(marca) != std::string::npos) return true;
    return false;
}

std::string sqlLogErro(const TDadosFila& fila, std::string_view cMensagem) {
    // The coupon and operation numbers are integers of the queue row; written as integers a
    // row that lacks them still gives a valid statement (0).
    return "INSERT INTO ZVODECFI ( CFINLJODE, CFITIPODE, CFISERODE, CFICODODE, CFIORIODE, "
           "CFIOPEODE, CFIPRCODE, CFIINFODE ) VALUES ( " +
           sqlVarToStr(fila.CFINLJFIS, "I") + ", " + sqlVarToStr(fila.CFITIPFIS, "C") + ", " +
           sqlVarToStr(fila.CFISERFIS, "C") + ", " + sqlVarToStr(fila.CFIDOCFIS, "I") + ", " +
           sqlVarToStr(fila.CFIORIFIS, "C") + ", " + sqlVarToStr(fila.CFIOPEFIS, "I") +
           ", 'EME', " + sqlTexto(cMensagem) + " );";
}

bool registrarLogErro(TOrvane_DataModule& dm, const TDadosFila& fila,
                      const std::string& cMensagem) {
    dm.log().satlog("Registrando LOG de erro...", clBlack);
    std::string cError;
    // The database message is only logged, not returned, so callers learn just whether the row was
    // written.
    if (dm.fisSqlUpdate(sqlLogErro(fila, cMensagem), cError)) {
        dm.log().satlog("Ok", clBlack);
        return true;
    }
    dm.log().satlog(cError, clRed);
    return false;
}

bool registrarStatusErro(TOrvane_DataModule& dm, const TDadosFila& fila, const std::string& T) {
    const std::string status = "Status " + T;
    if (!textoIndicaErro(T)) {
        dm.log().satlog(status, clBlack);
        return false;
    }
    dm.log().satlog(status, clRed);
    // The result of registrarLogErro is dropped: true here means the text read as an error, even
    // if its row could not be written.
    registrarLogErro(dm, fila, status);
    return true;
}

} // namespace orv
