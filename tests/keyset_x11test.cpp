// The key settings pop-up on a real X server, driven with real mouse events:
// a right click opens it below the key, another tone makes the key play the
// new note (heard on the test sink), a click on the main window closes it and
// goes on to what it was aimed at.
#include "app/uMain.h"
#include "audio/uMidiOut.h"
#include "keymap/uKeySet.h"
#include "keys/uPiano.h"
#include "platform/synth/uSynthEngine.h"
#include "support/uDesktop.h"
#include "support/uException.h"
#include "support/uPubFun.h"
#include "support/uSinkRecorder.h"
#include "support/uWaitFor.h"
#include "widgets/uPopup.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

void ClickAt(QPoint at, int button) {
    // One connection, so the click comes after the move (--sync would wait
    // for a move to a point the pointer is already on).
    RunTool("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "click",
                        QString::number(button)});
}

QPoint Centre(const QWidget* w) {
    return w->mapToGlobal(w->rect().center());
}

} // namespace

TEST(KeySetPopup, OpensBelowTheKeyChangesItsNoteAndClosesOnAClickOutside) {
    if (!TSinkRecorder::Available()) GTEST_SKIP() << "no test sound server";
    TSynthEngine engine; // device 0, at the defaults, on the test's sound server
    QStringList reports;
    SetExceptionSink([&](const QString& t) { reports.append(t); });
    QTemporaryDir dir;
    const QString saved = AppPath;
    AppPath = dir.path() + "/";
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
    {
        QFile f(AppPath + "Brindlet.txt");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Key Q L 0 C4\n");
    }
    {
        TMain window(engine);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.MenuDelay->setChecked(false);
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QTest::qWait(300);
        TPopupWin* popup = window.PopupWin();
        auto* form = static_cast<TKeySet*>(popup->Obj());
        TPolygon* q = nullptr;
        for (TPolygon* k : window.KeyList())
            if (k->kChar() == "Q") q = k;
        ASSERT_TRUE(q);

        ClickAt(Centre(q), 3);
        ASSERT_TRUE(WaitFor([&] { return popup->isVisible(); }, 3000));
        QTest::qWait(300);
        const QPoint below = q->mapToGlobal(QPoint(0, q->height()));
        EXPECT_EQ(popup->pos(), below);
        const QString info = RunTool("xwininfo", {"-id", QString::number(popup->winId())});
        EXPECT_TRUE(info.contains(QString("Absolute upper-left X:  %1").arg(below.x())))
            << info.toStdString();
        EXPECT_TRUE(info.contains(QString("Absolute upper-left Y:  %1").arg(below.y())))
            << info.toStdString();
        EXPECT_TRUE(info.contains("Override Redirect State: yes")) << "no window manager takes it over";
        EXPECT_EQ(QApplication::activeWindow(), &window) << "the main window stays the active one";
        EXPECT_EQ(q->BrushColor(), clAqua);

        const QString shots = QStringLiteral(BRINDLET_BINARY_DIR "/screenshots");
        QDir().mkpath(shots);
        RunTool("import", {"-window", "root", shots + "/keyset-popup.png"});

        ClickAt(Centre(form->BtnTone(5)), 1);
        ASSERT_TRUE(WaitFor([&] { return q->kTone() == QStringLiteral("G4"); }, 3000)) << "q->kTone()";
        EXPECT_EQ(q->Data(), window.PianoList()[NoteIndex(u"G4")]);
        EXPECT_TRUE(popup->isVisible());

        // The channel list is a pop-up of its own: choosing from it keeps ours open.
        ClickAt(Centre(form->CChenel), 1);
        ASSERT_TRUE(WaitFor([&] { return form->CChenel->view()->isVisible(); }, 3000));
        QTest::qWait(200);
        QAbstractItemView* list = form->CChenel->view();
        // Row 5 of the list, which opens under the box, as wide as it.
        const QPoint item(
            Centre(form->CChenel).x(),
            list->viewport()->mapToGlobal(list->visualRect(list->model()->index(5, 0)).center()).y());
        ClickAt(item, 1);
        ASSERT_TRUE(WaitFor([&] { return q->Chenel() == TChenel(5); }, 3000)) << "q->Chenel()";
        EXPECT_TRUE(popup->isVisible());

        // A click on the main window's background closes it at once.
        ClickAt(window.centralWidget()->mapToGlobal(QPoint(480, 40)), 1);
        ASSERT_TRUE(WaitFor([&] { return !popup->isVisible(); }, 3000));
        EXPECT_EQ(q->UpColor(), clWhite);

        window.MidOut()->Reset();
        QTest::qWait(300);
        EXPECT_NEAR(PitchOfHold(Centre(q)), 392.0, 392.0 * 0.02) << "Q plays G4 now";

        // The click that closes it goes on to what it was aimed at: a right
        // click on another key opens it for that key at once.
        ClickAt(Centre(q), 3);
        ASSERT_TRUE(WaitFor([&] { return popup->isVisible(); }, 3000));
        TPolygon* w = nullptr;
        for (TPolygon* k : window.KeyList())
            if (k->kChar() == "W") w = k;
        ASSERT_TRUE(w);
        ClickAt(Centre(w), 3);
        ASSERT_TRUE(WaitFor([&] { return popup->isVisible() && form->FSrc == w; }, 3000))
            << "visible: " << popup->isVisible();
        EXPECT_EQ(q->UpColor(), clWhite);
        EXPECT_EQ(popup->pos(), w->mapToGlobal(QPoint(0, w->height())));

        // And a press on a piano key plays it.
        TPolygon* a5 = window.PianoList()[NoteIndex(u"A5")];
        const QPoint a5At = a5->mapToGlobal(QPoint(a5->width() / 2, a5->height() - 10));
        ASSERT_FALSE(popup->geometry().contains(a5At));
        QTest::qWait(300);
        EXPECT_NEAR(PitchOfHold(a5At), 880.0, 880.0 * 0.02) << "the closing click plays A5";
        EXPECT_FALSE(popup->isVisible());
    }
    EXPECT_TRUE(reports.isEmpty()) << reports.join('\n').toStdString();
    SetExceptionSink({});
    AppPath = saved;
}
