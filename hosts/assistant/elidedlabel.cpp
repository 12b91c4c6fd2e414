// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "elidedlabel.h"

#include <QFontMetrics>
#include <QResizeEvent>

// Shows mFullText shortened in its middle to fit the width at hand. setFullText() and each resize
// run elide(), which starts again from the full text, so widening the label brings the lost
// letters back. The size hints never depend on the shortened text.
ElidedLabel::ElidedLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
}

void ElidedLabel::setFullText(const QString& text)
{
    mFullText = text;
    setToolTip(text);
    elide();
    updateGeometry();
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(QStringLiteral("/…/")), metrics.height());
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(mFullText), metrics.height());
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide()
{
    // A label narrower than its margins would give a negative width; it counts as no room.
    const int room = contentsRect().width() - 2 * margin();
    setText(fontMetrics().elidedText(mFullText, Qt::ElideMiddle, qMax(room, 0)));
}
