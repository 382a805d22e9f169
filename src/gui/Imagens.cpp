/*
 * Draws the window's pictures in code with QPainter: a gradient header band with diagonal stripes,
 * a logo box holding a receipt emblem and two lines of text, and a window icon in four sizes. The
 * receipt drawing is shared by the logo and the icon. It fills whatever rectangle it is given,
 * uses the painter it receives as it stands, and leaves the pen and brush changed. Both callers
 * turn antialiasing on before they call it.
 */
#include "gui/Imagens.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace orv {

namespace {

// A till receipt with a torn lower edge, the program's emblem.
void desenharCupom(QPainter& p, const QRectF& r, const QColor& papel, const QColor& tinta) {
    const int dentes = 5;
    // Each tooth spans a fifth of the width, and the zigzag is half a tooth deep; for example, a
    // 30 px wide receipt has 6 px teeth that dip 3 px.
    const qreal dente = r.width() / dentes;
    QPainterPath caminho;
    caminho.moveTo(r.topLeft());
    caminho.lineTo(r.topRight());
    caminho.lineTo(r.right(), r.bottom() - dente / 2);
    // Walks the bottom edge from right to left: each tooth puts a point on the bottom line at its
    // middle and a notch half a tooth above it at its left end. The last notch lands on the left
    // edge, and closeSubpath then returns to the top-left corner.
    for (int i = dentes; i > 0; --i) {
        caminho.lineTo(r.left() + (i - 0.5) * dente, r.bottom());
        caminho.lineTo(r.left() + (i - 1) * dente, r.bottom() - dente / 2);
    }
    caminho.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(papel);
    p.drawPath(caminho);
    // The pen width follows the receipt's height but is never under 1 px; a 44 px tall receipt
    // gets a 2 px pen.
    p.setPen(QPen(tinta, qMax<qreal>(1.0, r.height() / 22)));
    const qreal margem = r.width() * 0.18;
    for (int i = 1; i <= 4; ++i) {
        // Four printed lines sit at steps of height/6.5. The fourth stops at the centre, so it is
        // shorter than the others.
        const qreal y = r.top() + i * r.height() / 6.5;
        const qreal fim = (i == 4) ? r.center().x() : r.right() - margem;
        p.drawLine(QPointF(r.left() + margem, y), QPointF(fim, y));
    }
}

} // namespace

QPixmap imagemCabecalho(int largura, int altura) {
    // The pixmap is not filled first because the gradient covers its whole rectangle.
    QPixmap pm(largura, altura);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fundo(0, 0, largura, altura);
    fundo.setColorAt(0.0, QColor(0, 0, 100));
    fundo.setColorAt(0.55, QColor(18, 28, 140));
    fundo.setColorAt(1.0, QColor(40, 56, 190));
    p.fillRect(pm.rect(), fundo);
    // Thin diagonal bands, lighter towards the right where the name sits.
    for (int x = -altura; x < largura; x += 26) {
        // Alpha rises from 10 at the left towards 32 at the right edge; with a width of 600, the
        // band at x=300 gets 10+22*300/600 = 21. Bands start at x=-altura so that the diagonals
        // also cover the lower-left corner.
        const int alfa = 10 + 22 * qMax(0, x) / largura;
        p.setPen(QPen(QColor(255, 255, 255, alfa), 9));
        p.drawLine(x, altura, x + altura, 0);
    }
    p.setPen(QPen(QColor(120, 140, 255, 160), 1));
    p.drawLine(0, altura - 1, largura, altura - 1);
    return pm;
}

QString subtituloLogo() {
    return QStringLiteral("integração fiscal");
}

QPixmap imagemLogo(int largura, int altura) {
    QPixmap pm(largura, altura);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The half-pixel offset puts the 1 px outline on pixel centres, so antialiasing keeps it
    // sharp.
    const QRectF caixa(0.5, 0.5, largura - 1, altura - 1);
    p.setPen(QPen(QColor(255, 255, 255, 200), 1));
    p.setBrush(QColor(255, 255, 255, 28));
    p.drawRoundedRect(caixa, 6, 6);
    // The emblem is 10 px shorter than the logo and three quarters as wide as it is tall; the text
    // starts 12 px to its right.
    const qreal lado = altura - 10;
    desenharCupom(p, QRectF(6, 5, lado * 0.75, lado), Qt::white, QColor(0, 0, 100));
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(qRound(altura * 0.42));
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    const QRectF texto(lado * 0.75 + 12, 2, largura - lado * 0.75 - 16, altura * 0.62);
    p.drawText(texto, Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("ORVANE"));
    QFont g(QStringLiteral("Arial"));
    // The subtitle never goes below 7 px, even on a very short logo.
    g.setPixelSize(qMax(7, qRound(altura * 0.22)));
    p.setFont(g);
    p.setPen(QColor(190, 200, 255));
    p.drawText(QRectF(texto.left(), altura * 0.62, texto.width(), altura * 0.34),
               Qt::AlignLeft | Qt::AlignTop, subtituloLogo());
    return pm;
}

QIcon iconeOrvane() {
    QIcon icone;
    // Adds one pixmap per size, so that QIcon can choose the closest one for each use.
    for (int lado : {16, 32, 48, 64}) {
        QPixmap pm(lado, lado);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(64, 74, 204));
        p.drawRoundedRect(QRectF(0, 0, lado, lado), lado / 6.0, lado / 6.0);
        desenharCupom(p, QRectF(lado * 0.25, lado * 0.14, lado * 0.5, lado * 0.72), Qt::white,
                      QColor(0, 0, 100));
        // Painting on the pixmap is ended before it is handed to the icon.
        p.end();
        icone.addPixmap(pm);
    }
    return icone;
}

} // namespace orv
