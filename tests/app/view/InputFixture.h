#pragma once

// A shown text view with an edit controller, a pinned font and private settings, for the input
// and navigation tests; keys come from the platform's own key map.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeySequence>
#include <QMouseEvent>
#include <QTest>

#include <memory>
#include <string>

#include "ViewFonts.h"
#include "app/editing/EditController.h"
#include "app/view/BackgroundScheduler.h"
#include "app/view/TextView.h"
#include "editor/Document.h"
#include "tests/app/frame/TempSettings.h"

namespace qel_app::test {

struct InputFixture {
    explicit InputFixture(bool with_scheduler = true)
        : scheduler(std::make_unique<BackgroundScheduler>(2)) {
        view = std::make_unique<TextView>();
        view->set_font_override(pinned_font("DejaVu Sans Mono", 13));
        if (with_scheduler) view->set_scheduler(scheduler.get());
        view->resize(800, 600);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        controller = std::make_unique<EditController>(&doc, &view->selections());
        view->set_controller(controller.get());
    }
    ~InputFixture() {
        scheduler->cancel_all();
        view.reset();
        controller.reset();
    }
    void open(std::string text) {
        doc.set_text(std::move(text), editor::encoding::TextEncoding::Utf8);
        view->setDocument(&doc);
    }
    std::string text() const { return doc.table().text(0, doc.table().size()); }
    const SelectionRange& primary() const { return view->selections().ranges[0]; }
    void caret(std::uint64_t at) { view->selections().ranges.assign(1, SelectionRange{at, at}); }
    std::uint64_t line_start(std::uint32_t line) const { return doc.table().line_start(line); }

    // The first binding of a standard key, pressed; false when the platform has none.
    bool key(QKeySequence::StandardKey k) {
        const QList<QKeySequence> bindings = QKeySequence::keyBindings(k);
        if (bindings.isEmpty()) return false;
        const QKeyCombination c = bindings.front()[0];
        QTest::keyClick(view.get(), c.key(), c.keyboardModifiers());
        return true;
    }
    // A key event sent by hand; returns whether the view accepted it.
    bool send_key(int key, Qt::KeyboardModifiers mods, const QString& text = {}) {
        QKeyEvent event(QEvent::KeyPress, key, mods, text);
        event.ignore();
        QApplication::sendEvent(view.get(), &event);
        return event.isAccepted();
    }
    // Mouse events on the viewport with their own timestamps (the view counts clicks by them).
    void mouse(QEvent::Type type, QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier,
               quint64 ms = 0, Qt::MouseButton button = Qt::LeftButton) {
        const Qt::MouseButtons buttons =
            type == QEvent::MouseButtonRelease || type == QEvent::MouseMove
                ? Qt::MouseButtons(Qt::NoButton)
                : Qt::MouseButtons(button);
        QMouseEvent event(type, QPointF(at), QPointF(view->viewport()->mapToGlobal(at)),
                          type == QEvent::MouseMove ? Qt::NoButton : button, buttons, mods);
        event.setTimestamp(ms);
        QApplication::sendEvent(view->viewport(), &event);
    }
    void click(QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier, quint64 ms = 0) {
        mouse(QEvent::MouseButtonPress, at, mods, ms);
        mouse(QEvent::MouseButtonRelease, at, mods, ms);
    }
    // The viewport point of an offset's caret position (middle of its row).
    QPoint point_of(std::uint64_t offset) {
        const SelectionSet saved = view->selections();
        caret(offset);
        const QRect r = view->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        view->selections() = saved;
        return view->viewport()->mapFrom(view.get(), r.topLeft()) +
               QPoint(0, view->line_height() / 2);
    }

    TempSettings settings;
    editor::Document doc;
    std::unique_ptr<BackgroundScheduler> scheduler;
    std::unique_ptr<EditController> controller;
    std::unique_ptr<TextView> view;
};

}  // namespace qel_app::test
