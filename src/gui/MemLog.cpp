#include "gui/MemLog.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

namespace orv {

TMemLog::TMemLog(QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    setAcceptRichText(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
}

int TMemLog::linhas() const {
    // An empty box still has one empty block.
    return document()->isEmpty() ? 0 : document()->blockCount();
}

void TMemLog::limpar() {
    clear();
}

bool TMemLog::adicionarLinha(const std::string& linha, TColor cor) {
    QString texto = QString::fromUtf8(linha.data(), static_cast<qsizetype>(linha.size()));
    // Messages break lines with CR LF, LF or a lone CR (the device's and the database's texts
    // use the last); each break starts a line of the box, so that the box counts what it shows.
    texto.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    texto.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QTextCharFormat formato;
    formato.setForeground(QColor((cor >> 16) & 0xFF, (cor >> 8) & 0xFF, cor & 0xFF));
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    if (!document()->isEmpty()) cursor.insertBlock();
    // Line breaks inside the message become lines of their own, in the same colour.
    cursor.insertText(texto, formato);
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    viewport()->update();
    return true;
}

void TMemLog::piscar() {
    if (aoPiscar) aoPiscar();
}

void TMemLog::processarEventos() {
    QCoreApplication::processEvents();
}

void TMemLog::mostrarMensagem(const std::string& texto) {
    if (aoMostrarMensagem) aoMostrarMensagem(texto);
}

QString TMemLog::textoLinha(int i) const {
    return document()->findBlockByNumber(i).text();
}

TColor TMemLog::corLinha(int i) const {
    const QTextBlock bloco = document()->findBlockByNumber(i);
    QColor c = Qt::black;
    for (auto it = bloco.begin(); !it.atEnd(); ++it) {
        if (it.fragment().isValid()) {
            c = it.fragment().charFormat().foreground().color();
            break;
        }
    }
    return (static_cast<TColor>(c.red()) << 16) | (static_cast<TColor>(c.green()) << 8) |
           static_cast<TColor>(c.blue());
}

void TMemLog::focusInEvent(QFocusEvent* e) {
    QTextEdit::focusInEvent(e);
    emit focoRecebido();
}

} // namespace orv
