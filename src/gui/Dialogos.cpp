/*
 * Shows the operator's messages, confirmations and text inputs as Qt dialogs parented to fJanela.
 * While a script is set through setRoteiro, each dialog is still built but never run: a
 * TDialogoVisto describing it is appended to the script's vistos, and the answer is taken from the
 * front of its respostas queue. The script pointer is one file-level variable shared by every
 * TDialogosQt, so setting it diverts the dialogs of all of them. Each method builds its dialog
 * completely before checking for a script, so the recorded title, buttons and icon are the ones
 * the operator would see.
 */
#include "gui/Dialogos.h"

#include "gui/Traducao.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace orv {

namespace {

// Nothing here deletes the script, so it must stay alive for as long as it is set.
TRoteiroDialogos* gRoteiro = nullptr;

// Informacao, and any value outside the listed cases, falls out of the switch to the Information
// icon; Caixa shows no icon at all.
QMessageBox::Icon icone(TTipoDialogo tipo) {
    switch (tipo) {
    case TTipoDialogo::Erro:
        return QMessageBox::Critical;
    case TTipoDialogo::Aviso:
        return QMessageBox::Warning;
    case TTipoDialogo::Confirmacao:
        return QMessageBox::Question;
    case TTipoDialogo::Caixa:
        return QMessageBox::NoIcon;
    case TTipoDialogo::Informacao:
        break;
    }
    return QMessageBox::Information;
}

// Reads the title and button captions back from the built dialog. comIcone is set only for a
// QMessageBox, so it stays false for the input box.
TDialogoVisto registrar(const QDialog& d, TTipoDialogo tipo, const QString& texto) {
    TDialogoVisto v;
    v.tipo = tipo;
    v.titulo = d.windowTitle();
    v.texto = texto;
    v.botoes = legendasBotoes(d);
    if (auto* caixa = qobject_cast<const QMessageBox*>(&d))
        v.comIcone = caixa->icon() != QMessageBox::NoIcon;
    return v;
}

// Running out of answers is not an error. The question is counted in semResposta and answered with
// aceitar false and empty text, which confirmar reads as No and entrada as a cancel.
TRespostaDialogo proximaResposta(TRoteiroDialogos& r) {
    if (r.respostas.empty()) {
        ++r.semResposta;
        return {false, {}};
    }
    TRespostaDialogo resp = r.respostas.front();
    r.respostas.pop_front();
    return resp;
}

} // namespace

void TDialogosQt::setRoteiro(TRoteiroDialogos* roteiro) {
    gRoteiro = roteiro;
}
TRoteiroDialogos* TDialogosQt::roteiro() {
    return gRoteiro;
}

// Gives an empty list when the dialog has no QDialogButtonBox. findChild searches recursively and
// takes the first box it finds.
QStringList legendasBotoes(const QDialog& dialogo) {
    QStringList legendas;
    if (auto* caixa = dialogo.findChild<QDialogButtonBox*>()) {
        for (QAbstractButton* b : caixa->buttons())
            legendas << b->text();
    }
    return legendas;
}

void TDialogosQt::mensagem(const std::string& texto, TTipoDialogo tipo) {
    const QString t = QString::fromStdString(texto);
    QMessageBox caixa(icone(tipo), tituloDialogo(tipo), t, QMessageBox::Ok, fJanela);
    // A message takes no answer, so a scripted message consumes nothing from respostas.
    if (gRoteiro) {
        gRoteiro->vistos.push_back(registrar(caixa, tipo, t));
        return;
    }
    caixa.exec();
}

bool TDialogosQt::confirmar(const std::string& texto) {
    const QString t = QString::fromStdString(texto);
    QMessageBox caixa(QMessageBox::Question, tituloDialogo(TTipoDialogo::Confirmacao), t,
                      QMessageBox::Yes | QMessageBox::No, fJanela);
    // Yes is the default button, so Enter confirms.
    caixa.setDefaultButton(QMessageBox::Yes);
    if (gRoteiro) {
        gRoteiro->vistos.push_back(registrar(caixa, TTipoDialogo::Confirmacao, t));
        return proximaResposta(*gRoteiro).aceitar;
    }
    return caixa.exec() == QMessageBox::Yes;
}

std::optional<std::string> TDialogosQt::entrada(const std::string& titulo,
                                                const std::string& rotulo, bool mascarado) {
    QInputDialog caixa(fJanela);
    caixa.setInputMode(QInputDialog::TextInput);
    caixa.setWindowTitle(QString::fromStdString(titulo));
    caixa.setLabelText(QString::fromStdString(rotulo));
    caixa.setTextValue({});
    caixa.setTextEchoMode(mascarado ? QLineEdit::Password : QLineEdit::Normal);
    if (gRoteiro) {
        // An input box is recorded as Informacao with its label as text. The echo mode is read
        // back from the built dialog rather than from the argument, so the record shows what the
        // box would really do.
        TDialogoVisto v = registrar(caixa, TTipoDialogo::Informacao, caixa.labelText());
        v.entrada = true;
        v.mascarado = caixa.textEchoMode() == QLineEdit::Password;
        gRoteiro->vistos.push_back(v);
        TRespostaDialogo r = proximaResposta(*gRoteiro);
        if (!r.aceitar) return std::nullopt;
        return r.texto.toStdString();
    }
    if (caixa.exec() != QDialog::Accepted) return std::nullopt;
    return caixa.textValue().toStdString();
}

} // namespace orv
