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
// The same, keeping the row's status when lManterFila: a cancellation the device made but the
// database did not record stays queued, so the next run records it from the device's evidence.
void gravarErro(TAmbiente& amb, int nErro, const std::string& cMsg, bool lManterFila);

// The day counters: one more cancelled (lCancelamento) or issued coupon; the last document
// number becomes nNumero.
void contarCupom(TAmbiente& amb, int nNumero, bool lCancelamento);

// At activation: one status query; when the device holds a coupon that an operation left in
// flight never recorded, it is recorded now (with its full XML when the device or the saved file
// gives it). A device that cannot be reached is logged and the activation goes on.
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
