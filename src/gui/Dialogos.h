#pragma once
// The operator's dialogs as Qt message boxes and input boxes, with the Portuguese captions of
// TTraducao. A script (TRoteiroDialogos) can stand in for the operator: the dialog is still
// built, what it would show is recorded, and the answer comes from the script, so nothing
// waits for a click.

#include "fiscal/Ambiente.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <vector>

class QWidget;
class QDialog;

namespace orv {

// What a dialog showed.
struct TDialogoVisto {
    TTipoDialogo tipo = TTipoDialogo::Informacao;
    QString titulo;
    QString texto;
    QStringList botoes;     // button captions as shown
    bool entrada = false;   // an input box
    bool mascarado = false; // its input is hidden
    bool comIcone = false;  // a message box showing an icon
};

// The operator's next answers: a confirmation takes `aceitar` as Yes/No; an input box takes
// `texto` (or is cancelled when `aceitar` is false). Messages take no answer. With no answer
// left a confirmation is answered No and an input box is cancelled.
struct TRespostaDialogo {
    bool aceitar = true;
    QString texto;
};

struct TRoteiroDialogos {
    std::deque<TRespostaDialogo> respostas;
    std::vector<TDialogoVisto> vistos;
    int semResposta = 0; // questions asked after the script ran out
};

class TDialogosQt : public TDialogos {
public:
    // `janela`: the parent of the dialogs (may be null).
    explicit TDialogosQt(QWidget* janela = nullptr) : fJanela(janela) {}
    void setJanela(QWidget* janela) { fJanela = janela; }

    void mensagem(const std::string& texto, TTipoDialogo tipo = TTipoDialogo::Informacao) override;
    bool confirmar(const std::string& texto) override;
    std::optional<std::string> entrada(const std::string& titulo, const std::string& rotulo,
                                       bool mascarado) override;
    // The script answering every dialog of the process from now on; null gives the operator
    // back the dialogs.
    static void setRoteiro(TRoteiroDialogos* roteiro);
    static TRoteiroDialogos* roteiro();

private:
    QWidget* fJanela;
};

// Captions of the buttons of a built dialog, in the order they are laid out.
QStringList legendasBotoes(const QDialog& dialogo);

} // namespace orv
