#pragma once
// The sale emission pipeline: one queued sale (the queue query positioned on its row) becomes an
// authorised coupon recorded in one transaction, or a row in "ER" with the reason. Also the
// pieces the cancellation pipeline and the shell share with it: the failure writer, the day
// counters, the SAT set-up and the recovery of a coupon the device issued but the database never
// recorded.

#include "fiscal/Ambiente.h"

#include <string>

namespace orv {

// The whole sale pipeline for the current row of amb.dm.qryProcessa; true when the row ends CE.
bool emitirVenda(TAmbiente& amb, const std::string& cArquivoIni);

// Marks the current queue row as failed ("ER", code and text). A row that already holds a coupon
// (CE) or a cancellation (CC) is never turned back; the text is stored as given, without line
// breaks and accents.
void gravarErro(TAmbiente& amb, int nErro, const std::string& cMsg);
// The same, keeping the row's status when lManterFila: a row whose command waits for the device
// or a person stays queued. lRegistrar false: no error-log row (the reason was reported once).
void gravarErro(TAmbiente& amb, int nErro, const std::string& cMsg, bool lManterFila,
                bool lRegistrar = true);

// The failure end of a run on the current row: nothing is written once the emitter's lock is
// lost; a row that waits for the device or a person (lAguardar) keeps its status and is not
// reported again; any other becomes ER.
void gravarFalha(TAmbiente& amb, int nErro, const std::string& cMsg, bool lAguardar);

// The day counters: one more cancelled (lCancelamento) or issued coupon; the last document
// number becomes nNumero.
void contarCupom(TAmbiente& amb, int nNumero, bool lCancelamento);

// At activation: Orvane's table of in-flight marks is made when missing, and every mark this
// emitter left is settled from the device's answer for its session (fiscal/Recuperacao.h). A
// device that cannot be reached is logged and the activation goes on.
void verificarRecuperacao(TAmbiente& amb);

// Condition on the current queue row: "( ZVNFCCFI.SR_RECNO = n )".
std::string whereOperacao(TAmbiente& amb);
// Condition on the control row of this shop and a SAT serial.
std::string whereControle(const TVDConfig& cfg, const std::string& cSerie);

// Stages shared with the cancellation pipeline; each returns success and fills cError.
bool satConfigura(TAmbiente& amb, std::string& cError);
bool satInicializaEquipamento(TAmbiente& amb, std::string& cError);
bool satAbreVenda(TAmbiente& amb, std::string& cError);
bool satFinalizaEquipamento(TAmbiente& amb, std::string& cError);

} // namespace orv
