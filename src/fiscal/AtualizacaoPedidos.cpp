/*
 * Builds the SQL text that stamps a fiscal coupon on the records it came from, and the text that
 * reverts that stamp on cancellation. Each builder appends statements to a caller's script for the
 * caller to run, instead of running them itself; only sqlPedidosVinculados and codigoPET read the
 * database, through qryServer. An origin's three-letter code picks the table ZV<code>CFI and its
 * columns, and PED and FCO also get status changes. For orders, the delivery entry, its history
 * and the online notification are added next to the order's update, placed under a guard when that
 * update is conditional.
 */
#include "fiscal/AtualizacaoPedidos.h"

#include <cctype>
#include <vector>

#include "db/DataModule.h"
#include "db/SqlTexto.h"
#include "support/Texto.h"

namespace orv {

namespace {

enum class TTipoOrigem { Pedido, Fco, SoCupom, Invalida };

// PED and FCO carry status words; LOT and the tables Vendara may add later only the coupon
// columns. An origin that is not three letters or digits cannot name a table safely.
TTipoOrigem tipoOrigem(std::string_view origem) {
    // Example: "PED" gives Pedido and "LOT" gives SoCupom. "PE" or "P'D" gives Invalida, and for
    // an invalid origin the builders add nothing.
    if (origem.size() != 3) return TTipoOrigem::Invalida;
    for (char c : origem)
        if (!std::isalnum(static_cast<unsigned char>(c))) return TTipoOrigem::Invalida;
    if (origem == "PED") return TTipoOrigem::Pedido;
    if (origem == "FCO") return TTipoOrigem::Fco;
    return TTipoOrigem::SoCupom;
}

std::string N(std::int64_t v) {
    return sqlVarToStr(v, "N");
}
std::string I(std::int64_t v) {
    return sqlVarToStr(v, "I");
}
std::string C(std::string_view v) {
    return sqlTexto(v);
}
std::string D(TDateTime v) {
    return sqlVarToStr(v, "D");
}
std::string H(TDateTime v) {
    return sqlVarToStr(v, "H");
}

// A blank extra adds nothing. Otherwise the extra is appended without brackets after the key
// conditions.
std::string condicaoExtra(std::string_view extra) {
    if (trim(extra).empty()) return {};
    return " AND " + std::string(extra);
}

// An insert of one row: "VALUES ( ... );" or, under a guard, "SELECT ... WHERE guard;".
std::string inserir(std::string_view cabecalho, std::string_view valores, std::string_view guarda) {
    // The guarded form inserts the row only when the guard holds, because the SELECT without FROM
    // yields either one row or none.
    if (guarda.empty()) return std::string(cabecalho) + " VALUES ( " + std::string(valores) + " );";
    return std::string(cabecalho) + " SELECT " + std::string(valores) + " WHERE " +
           std::string(guarda) + ";";
}

// cTextoCodigos is the WHERE text that picks this entry's rows. With no such rows COALESCE gives
// 0, otherwise MAX + 1. CFISTAMPE is left empty, and the date and time both come from agora.
std::string historicoEntrega(std::int64_t nCodigoPET, std::int64_t nLoja,
                             std::string_view cTextoCodigos, std::string_view cComplemento,
                             TDateTime agora, std::string_view guarda) {
    // The first movement of a delivery entry gets code 0, each later one the highest plus one.
    return inserir("INSERT INTO ZVMPECFI ( CFICODMPE, CFICPLMPE, CFIPETMPE, CFINLJMPE, "
                   "CFISTAMPE, CFIDATMPE, CFIHORMPE )",
                   "COALESCE( ( SELECT MAX(CFICODMPE) + 1 FROM ZVMPECFI WHERE " +
                       std::string(cTextoCodigos) + " ), 0 ), " + std::string(cComplemento) + ", " +
                       N(nCodigoPET) + ", " + N(nLoja) + ", '', " + D(agora) + ", " + H(agora),
                   guarda);
}

std::string notificacao(const TVDConfig& config, std::string_view cTabela, std::string_view cChave,
                        TDateTime agora, std::string_view guarda) {
    // Nothing is added unless CFICNXCTR is "S". In that case the inserted row carries the table,
    // key, date and the next sequence number (1 on an empty table), and is marked 'SAT' and 'U'.
    if (config.CFICNXCTR != "S") return {};
    return inserir("INSERT INTO ZVATUCFI ( CFIARQATU, CFIRELATU, CFIDATATU, CFISEQATU, "
                   "CFIAUXATU, CFIOPEATU )",
                   C(cTabela) + ", " + C(cChave) + ", " + D(agora) +
                       ", COALESCE( ( SELECT MAX(CFISEQATU) FROM ZVATUCFI ), 0 ) + 1, 'SAT', 'U'",
                   guarda);
}

// With an extra condition the order's update may leave it alone (a linked order holding another
// coupon). Its delivery entry, history and notification must then stay untouched as well, so
// they are built under a guard that reads the order before its update and are put in front of
// it. Without a condition the order is always updated and the statements follow it unguarded.
std::string guardaPedido(std::int64_t nPedido, std::int64_t nLoja, std::string_view extra) {
    if (trim(extra).empty()) return {};
    return "EXISTS ( SELECT 1 FROM ZVPEDCFI WHERE CFICODPED = " + N(nPedido) +
           " AND CFINLJPED = " + N(nLoja) + " AND ( " + std::string(extra) + " ) )";
}

// When guarded, the linked statements go first so their guard still sees the order before its
// update. Example: the condition CFINCFPED = 0 no longer holds once the order has been stamped
// with the coupon.
void juntarPedido(std::string& cScript, const std::string& pedido, const std::string& ligados,
                  bool guardado) {
    cScript += guardado ? ligados + pedido : pedido + ligados;
}

} // namespace

// Example: ("PED", "DTC") gives CFIDTCPED, ("FCO", "DTC") gives CFIDCFFCO, and any other suffix is
// used as it is.
std::string colunaOrigem(std::string_view cOrigem, std::string_view cSufixo) {
    std::string sufixo(cSufixo);
    if (sufixo == "DTC" && cOrigem != "PED") sufixo = "DCF";
    return "CFI" + sufixo + std::string(cOrigem);
}

void sqlEmissaoOrigem(std::string& cScript, std::string_view cOrigem, std::int64_t nOperacao,
                      std::string_view cCondicaoExtra, std::string_view cSerie, TDateTime dData,
                      std::int64_t nCupom, std::int64_t nEmissor, std::int64_t nLoja) {
    // The origin is trimmed before it is checked, so "PED " counts as PED.
    const std::string t = trim(cOrigem);
    const TTipoOrigem tipo = tipoOrigem(t);
    if (tipo == TTipoOrigem::Invalida) return;
    std::string sql = "UPDATE ZV" + t + "CFI SET CFITCF" + t + " = 'SAT', CFINSE" + t + " = " +
                      C(cSerie) + ", CFIECF" + t + " = " + N(nEmissor) + ", CFINCF" + t + " = " +
                      N(nCupom) + ", " + colunaOrigem(t, "DTC") + " = " + D(dData);
    // PostgreSQL evaluates every SET expression on the row as it was, so the CASE for CFISTOPED
    // reads the old CFISTAPED. Orders whose status starts with Pra or Dev keep both status words.
    // Any other order gets CFISTAPED Venda and CFISTOPED Reser.
    if (tipo == TTipoOrigem::Pedido) {
        sql += ", CFITPNPED = 'CF', CFISTOPED = ( CASE WHEN NOT SUBSTR( CFISTAPED, 1, 3 ) IN ( "
               "'Pra','Dev' ) THEN 'Reser' ELSE CFISTOPED END ), CFISTAPED = ( CASE WHEN NOT "
               "SUBSTR( CFISTAPED, 1, 3 ) IN ( 'Pra','Dev' ) THEN 'Venda' ELSE CFISTAPED END )";
    } else if (tipo == TTipoOrigem::Fco) {
        // CFISTOFCO receives the status the row had before it becomes CupCF, since SET reads the
        // old value.
        sql += ", CFITPNFCO = 'CF', CFISTOFCO = CFISTAFCO, CFISTAFCO = 'CupCF'";
    }
    sql += " WHERE CFICOD" + t + " = " + N(nOperacao) + " AND CFINLJ" + t + " = " + N(nLoja) +
           condicaoExtra(cCondicaoExtra) + ";";
    cScript += sql;
}

void sqlCancelamentoOrigem(std::string& cScript, std::string_view cOrigem, std::int64_t nOperacao,
                           std::string_view cCondicaoExtra, std::int64_t nLoja) {
    const std::string t = trim(cOrigem);
    const TTipoOrigem tipo = tipoOrigem(t);
    if (tipo == TTipoOrigem::Invalida) return;
    // Clears the coupon type, series, number, emitter and date, which reverses sqlEmissaoOrigem.
    std::string sql = "UPDATE ZV" + t + "CFI SET CFITCF" + t + " = '', CFINSE" + t +
                      " = '', CFINCF" + t + " = 0, CFIECF" + t + " = 0, " + colunaOrigem(t, "DTC") +
                      " = NULL";
    // A Venda order goes back to Reser, with Venda kept in CFISTOPED, and a CupCF FCO goes back to
    // Cupom. Other statuses stay as they are. REPLACE removes every 'CF' in the type column.
    if (tipo == TTipoOrigem::Pedido) {
        sql += ", CFITPNPED = REPLACE( CFITPNPED, 'CF', '' ), CFISTOPED = ( CASE WHEN CFISTAPED "
               "= 'Venda' THEN 'Venda' ELSE CFISTOPED END ), CFISTAPED = ( CASE WHEN CFISTAPED = "
               "'Venda' THEN 'Reser' ELSE CFISTAPED END )";
    } else if (tipo == TTipoOrigem::Fco) {
        sql += ", CFITPNFCO = REPLACE( CFITPNFCO, 'CF', '' ), CFISTOFCO = ( CASE WHEN CFISTAFCO "
               "= 'CupCF' THEN 'CupCF' ELSE CFISTOFCO END ), CFISTAFCO = ( CASE WHEN CFISTAFCO = "
               "'CupCF' THEN 'Cupom' ELSE CFISTAFCO END )";
    }
    sql += " WHERE CFICOD" + t + " = " + N(nOperacao) + " AND CFINLJ" + t + " = " + N(nLoja) +
           condicaoExtra(cCondicaoExtra) + ";";
    cScript += sql;
}

void sqlEmissaoPedido(std::string& cScript, const TVDConfig& config, std::int64_t nPedido,
                      std::int64_t nLoja, std::string_view cCondicaoExtra, std::string_view cSerie,
                      TDateTime dData, std::int64_t nCupom, std::int64_t nEmissor,
                      std::int64_t nCodigoPET, TDateTime agora) {
    // With a blank extra condition the guard is empty, so the order's update goes first and the
    // linked statements follow it unguarded.
    const std::string guarda = guardaPedido(nPedido, nLoja, cCondicaoExtra);
    std::string pedido, ligados;
    sqlEmissaoOrigem(pedido, "PED", nPedido, cCondicaoExtra, cSerie, dData, nCupom, nEmissor,
                     nLoja);
    // The delivery entry and its history are touched only when CFIURECTR is not "N" and the order
    // has a delivery code. The entry's own update repeats the guard in its WHERE clause.
    if (config.CFIURECTR != "N" && nCodigoPET > 0) {
        ligados += "UPDATE ZVPETCFI SET CFIECFPET = " + N(nEmissor) + ", CFINCFPET = " + N(nCupom) +
                   " WHERE CFIPEDPET = " + N(nPedido) + " AND CFINLJPET = " + N(nLoja) +
                   " AND CFITIPPET = 'PED'" + (guarda.empty() ? "" : " AND " + guarda) + ";";
        ligados += historicoEntrega(
            nCodigoPET, nLoja, "CFIPETMPE = " + N(nCodigoPET) + " AND CFINLJMPE = " + N(nLoja),
            C("Emissaao do cupom fiscal " + std::to_string(nCupom)), agora, guarda);
    }
    // The notification is always appended here, but it is empty unless the emitter is online.
    ligados += notificacao(config, "PED", chaveAtualizacao(nPedido, nLoja), agora, guarda);
    juntarPedido(cScript, pedido, ligados, !guarda.empty());
}

void sqlCancelamentoPedido(std::string& cScript, const TVDConfig& config, std::int64_t /*nCupom*/,
                           std::int64_t nPedido, std::int64_t nLoja, std::int64_t nCodigoPET,
                           std::string_view cCondicaoExtra, TDateTime agora) {
    const std::string guarda = guardaPedido(nPedido, nLoja, cCondicaoExtra);
    std::string pedido, ligados;
    sqlCancelamentoOrigem(pedido, "PED", nPedido, cCondicaoExtra, nLoja);
    // Same conditions as on emission. The entry's coupon emitter and number go back to 0, and the
    // history row gets a fixed cancellation text.
    if (config.CFIURECTR != "N" && nCodigoPET > 0) {
        ligados +=
            "UPDATE ZVPETCFI SET CFIECFPET = 0,CFINCFPET = 0 WHERE CFIPEDPET = " + N(nPedido) +
            " AND CFINLJPET = " + N(nLoja) + " AND CFITIPPET = 'PED'" +
            (guarda.empty() ? "" : " AND " + guarda) + ";";
        ligados += historicoEntrega(nCodigoPET, nLoja,
                                    "CFIPETMPE = " + I(nCodigoPET) + " AND CFINLJMPE = " + I(nLoja),
                                    "'Cancelamento do cupom fiscal 0'", agora, guarda);
    }
    ligados += notificacao(config, "PED", chaveAtualizacao(nPedido, nLoja), agora, guarda);
    juntarPedido(cScript, pedido, ligados, !guarda.empty());
}

// Returns false with cError only when the select or a field read fails. In that case cScript is
// left as it was, because the rows are copied out before any statement is built. An empty result
// returns true and adds nothing.
bool sqlPedidosVinculados(TOrvane_DataModule& dm, const TVDConfig& config, std::string& cScript,
                          std::string_view cOrigem, bool lCancelamento, TDateTime dData,
                          std::int64_t nEmissor, std::int64_t nCupom, std::string_view cSerie,
                          std::int64_t nLoja, std::int64_t nOperacao, std::string& cError,
                          TDateTime agora) {
    std::string sql;
    // For FCO, the linked orders come from its items with status Prazo. The order's shop is
    // CFILJFIFC when that is nonzero, otherwise the item's shop. Any other origin takes the lot's
    // items of type PED. The LEFT JOIN yields 0 as delivery code when no order row matches.
    if (trim(cOrigem) == "FCO") {
        sql = "SELECT DISTINCT CFIPEDIFC AS CFICODPED, ( CASE WHEN CFILJFIFC <> 0 THEN CFILJFIFC "
              "ELSE CFINLJIFC END ) AS CFINLJPED, CFISTAIFC, COALESCE(CFIPETPED,0) AS CFIPETPED "
              "FROM ZVIFCCFI LEFT OUTER JOIN ZVPEDCFI ON CFICODPED = CFIPEDIFC AND CFINLJPED = ( "
              "CASE WHEN CFILJFIFC <> 0 THEN CFILJFIFC ELSE CFINLJIFC END ) WHERE CFICODIFC = " +
              I(nOperacao) + " AND CFINLJIFC = " + I(nLoja) + " AND CFISTAIFC = 'Prazo'";
    } else {
        sql = "SELECT DISTINCT CFIDOCITL AS CFICODPED, CFINLJITL AS CFINLJPED, CFITIPITL AS "
              "CFISTAIFC, COALESCE(CFIPETPED,0) AS CFIPETPED FROM ZVITLCFI LEFT OUTER JOIN "
              "ZVPEDCFI ON CFICODPED = CFIDOCITL AND CFINLJPED = CFINLJITL WHERE CFILOTITL = " +
              I(nOperacao) + " AND CFINLJITL = " + I(nLoja) + " AND CFITIPITL = 'PED'";
    }
    TConsulta& q = dm.qryServer;
    if (!dm.fisSqlSelect(q, sql, cError)) return false;

    struct Vinculado {
        std::int64_t pedido, loja, pet;
    };
    std::vector<Vinculado> pedidos;
    try {
        for (q.First(); !q.Eof(); q.Next())
            pedidos.push_back({q.FieldByName("CFICODPED").AsInteger(),
                               q.FieldByName("CFINLJPED").AsInteger(),
                               q.FieldByName("CFIPETPED").AsInteger()});
    } catch (const std::exception& e) {
        cError = e.what();
        return false;
    }

    // Each linked order gets its own conditional update. An order that already holds another
    // coupon is therefore skipped by the database, and its linked statements are skipped too,
    // through the guard.
    for (const Vinculado& v : pedidos) {
        if (!lCancelamento) {
            // Only orders without a coupon are stamped.
            sqlEmissaoPedido(cScript, config, v.pedido, v.loja, "CFINCFPED = 0", cSerie, dData,
                             nCupom, nEmissor, v.pet, agora);
        } else {
            // Only orders without a coupon or with exactly this one are reverted.
            const std::string condicao = "( ( CFINCFPED = 0 ) OR ( CFIECFPED = " + I(nEmissor) +
                                         " AND CFINCFPED = " + I(nCupom) +
                                         " AND TRIM( CFINSEPED ) = TRIM( " + C(cSerie) + " ) ) )";
            sqlCancelamentoPedido(cScript, config, nCupom, v.pedido, v.loja, v.pet, condicao,
                                  agora);
        }
    }
    return true;
}

// Rows of type TRF are left out, and no row or a null value yields 0. The value is turned into an
// integer through sqlVarToStr. A value that fails to convert is logged in red and 0 is returned,
// which makes the order builders skip the delivery entry.
std::int64_t codigoPET(TOrvane_DataModule& dm, std::int64_t nPedido, std::int64_t nLoja) {
    TVariante valor;
    dm.valorUnico("ZVPETCFI", "COALESCE(CFICODPET,0)", valor, TVariante{std::int64_t{0}},
                  "CFIPEDPET = " + I(nPedido) + " AND CFINLJPET = " + I(nLoja) +
                      " AND CFITIPPET <> 'TRF'",
                  "CFIPETPED");
    try {
        return std::stoll(sqlVarToStr(valor, "I"));
    } catch (const std::exception& e) {
        dm.log().satlog(e.what(), clRed);
        return 0;
    }
}

// Unguarded notification for any table. It adds nothing unless the emitter is online.
void registrarAtualizacao(std::string& cScript, const TVDConfig& config, std::string_view cTabela,
                          std::string_view cChave, TDateTime agora) {
    cScript += notificacao(config, cTabela, cChave, agora, {});
}

// Example: code 123 in shop 4 gives "123|4".
std::string chaveAtualizacao(std::int64_t nCodigo, std::int64_t nLoja) {
    return std::to_string(nCodigo) + "|" + std::to_string(nLoja);
}

} // namespace orv
