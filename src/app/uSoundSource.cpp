/*
 * Keeps the user's sound choices in the settings file, turns them into settings for the built-in
 * synth, and offers two dialogs over them. In the first dialog, Fill shows what is in use. Apply
 * then checks the SoundFont, saves the prefs, hands new settings to the engine and reopens the
 * output through SwitchOutput, in that order, since the synth must have its settings before it is
 * opened. The second dialog reads the engine's status on a timer and shows it as text. Device 0
 * stands for the built-in synth throughout, and higher numbers are ports.
 */
#include "app/uSoundSource.h"
#include "platform/base/uDeviceName.h"
#include "support/uMidiBytes.h"

#include "app/uSettings.h"

#include "audio/uMidiOut.h"
#include "platform/seq/uSequencer.h"
#include "platform/winmm/uMidiOutPorts.h"
#include "platform/winmm/uMmSystem.h"
#include "support/uException.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// The names a settings file may hold. They must match the item data of the driver box in
// TSoundSourceDialog: a name offered there but missing here would be saved and then cleared by the
// next load.
const char* const kDrivers[] = {"pipewire", "pulseaudio", "alsa", "jack"};

// The output a component plays on, 0 when it is not open.
UINT OutputOf(TMidiOut* midi) {
    // A closed output and the built-in synth both give 0, so a caller that must tell them apart
    // asks Active() as well, as Apply does.
    UINT id = 0;
    if (midi && midi->Active()) Guarded([&] { id = midi->GetDeviceID(); });
    return id;
}

} // namespace

// Missing entries give empty strings and 0, which mean automatic. The latency is held to the range
// of the dialog's spin box: 900 in the file becomes 500, and -3 or a word becomes 0.
TSoundPrefs LoadSoundPrefs() {
    // The window's settings file (uSettings): one file, and a damaged one is ignored alike.
    const QVariantMap s = ReadSettings();
    TSoundPrefs p;
    p.SoundFont = s.value(QStringLiteral("sound/soundfont")).toString();
    p.Driver = s.value(QStringLiteral("sound/driver")).toString();
    p.LatencyMs = std::clamp(s.value(QStringLiteral("sound/latency"), 0).toInt(), 0, 500);
    p.RecentFonts = s.value(QStringLiteral("sound/recentSoundFonts")).toStringList();
    // A hand-edited file may name a driver we do not have: the default plays.
    if (!p.Driver.isEmpty() && std::none_of(std::begin(kDrivers), std::end(kDrivers),
                                            [&](const char* d) { return p.Driver == QLatin1String(d); }))
        p.Driver.clear();
    return p;
}

// The keys must stay those LoadSoundPrefs reads. Empty strings and 0 are written as they are,
// because they carry the choice "automatic".
void SaveSoundPrefs(const TSoundPrefs& p) {
    WriteSettings({{QStringLiteral("sound/soundfont"), p.SoundFont},
                   {QStringLiteral("sound/driver"), p.Driver},
                   {QStringLiteral("sound/latency"), p.LatencyMs},
                   {QStringLiteral("sound/recentSoundFonts"), p.RecentFonts}});
}

// An empty SoundFont leaves the one already in s alone, so a caller that wants it cleared has to
// do that itself, as Apply does after this call.
void ApplySoundPrefs(const TSoundPrefs& p, TSynthSettings& s) {
    if (!p.SoundFont.isEmpty()) s.SoundFont = p.SoundFont;
    // No driver chosen: the usual order (our PipeWire node, our pulse stream, ALSA).
    s.Drivers = p.Driver.isEmpty() ? TSynthSettings().Drivers : QStringList{p.Driver};
    // The target is split over the periods: 20 ms at 48000 Hz with 3 periods is 960 frames, so 320
    // a period. The result is held between 16 and 8192 frames, and a period count of 0 is taken as
    // 1 to keep the division valid. With latency 0 the period size is not touched.
    s.LatencyMs = p.LatencyMs >= 1 ? p.LatencyMs : 0;
    // FluidSynth's drivers have no target of their own: their buffer is sized to it.
    if (s.LatencyMs > 0)
        s.PeriodSize = std::clamp(
            int(std::lround(s.LatencyMs * s.SampleRate / 1000.0 / std::max(1, s.Periods))), 16, 8192);
}

// Moves file to the front: A, B, C with B chosen gives B, A, C, and a ninth entry falls off the
// end. Paths are compared as plain text, so Apply passes the absolute path to keep one file from
// being listed under two spellings.
QStringList WithRecentFont(const QStringList& recent, const QString& file) {
    QStringList list{file};
    for (const QString& f : recent)
        if (f != file && !f.isEmpty()) list.append(f);
    return list.mid(0, 8);
}

void SwitchOutput(TSynthEngine& engine, TMidiOut* midi, UINT device) {
    // Read while the old device is still open, for the program change sent to the new one at the
    // end. midi must not be null here.
    const TTimbre timbre = midi->Timbre();
    const TChenel chenel = midi->Chenel();
    // A sequencer port keeps sounding what it was not told to end.
    if (midi->Active()) Guarded([&] { midi->Reset(); });
    // The device number is changed between Close and Open, so the old device is closed under its
    // own number.
    midi->Close();
    midi->setuDeviceID(device);
    try {
        midi->Open();
    } catch (const std::exception&) {
        // Device 0 is itself the fallback, so its failure goes straight to the caller with the
        // output left closed.
        if (device == 0) throw;
        // The first failure is raised even when the synth opens, so the caller learns that the
        // chosen port is not the one playing. If the synth fails too, its own exception leaves
        // instead.
        midi->setuDeviceID(0); // the built-in synth is always there
        midi->Open();
        throw;
    }
    // The warning comes from the synth engine and says nothing about a port, so it is asked for
    // device 0 alone.
    if (device == 0)
        if (const QString w = engine.Warning(); !w.isEmpty()) ShowException(w);
    // The new device starts on program 0: give it the instrument chosen.
    if (timbre != 0) midi->SendShort(0, std::uint8_t(MIDI_PROGRAM_CHANGE | (chenel & 0x0F)), timbre, 0);
}

// Builds the widgets and then calls Fill, which needs them all to exist. The engine is held by
// reference and midi by pointer, so both must outlive the dialog.
TSoundSourceDialog::TSoundSourceDialog(TSynthEngine& engine, TMidiOut* midi,
                                       std::function<void()> afterSwitch, QWidget* parent)
    : QDialog(parent), FEngine(engine), FMidi(midi), FAfterSwitch(std::move(afterSwitch)) {
    setObjectName(QStringLiteral("SoundSource"));
    setWindowTitle(tr("打开音源"));
    auto* form = new QFormLayout;
    FOutput = new QComboBox(this);
    // As wide as the other rows, not as the longest line of the list.
    FOutput->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    FOutput->setMinimumContentsLength(40);
    form->addRow(tr("输出设备："), FOutput);

    FSoundFont = new QComboBox(this);
    // Editable, so a path can be typed as well as picked. Apply checks that the text names a file.
    FSoundFont->setEditable(true);
    FSoundFont->setMinimumContentsLength(40);
    auto* browse = new QPushButton(tr("浏览…"), this);
    connect(browse, &QPushButton::clicked, this, [this] { Guarded([&] { Browse(); }); });
    auto* fontRow = new QHBoxLayout;
    fontRow->addWidget(FSoundFont, 1);
    fontRow->addWidget(browse);
    form->addRow(tr("音色库（SoundFont）："), fontRow);

    FDriver = new QComboBox(this);
    // The item data, not the label, is what gets saved and searched for. The empty string stands
    // for automatic, as it does in TSoundPrefs.
    FDriver->addItem(tr("自动（PipeWire，其次 PulseAudio、ALSA）"), QString());
    FDriver->addItem(QStringLiteral("PipeWire"), QStringLiteral("pipewire"));
    FDriver->addItem(QStringLiteral("PulseAudio"), QStringLiteral("pulseaudio"));
    FDriver->addItem(QStringLiteral("ALSA"), QStringLiteral("alsa"));
    FDriver->addItem(QStringLiteral("JACK"), QStringLiteral("jack"));
    form->addRow(tr("音频驱动："), FDriver);

    FLatency = new QSpinBox(this);
    // The same limits LoadSoundPrefs clamps to. The special text replaces the number at the
    // minimum, so 0 reads as automatic.
    FLatency->setRange(0, 500);
    FLatency->setSuffix(tr(" 毫秒"));
    FLatency->setSpecialValueText(tr("自动"));
    form->addRow(tr("延迟："), FLatency);

    auto* buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("取消"));
    buttons->button(QDialogButtonBox::Apply)->setText(tr("应用"));
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // The dialog closes only when Guarded reports success, so after a failure the user can
        // correct the choice and try again.
        if (Guarded([&] { Apply(); })) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this,
            [this] { Guarded([&] { Apply(); }); });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    Fill();
}

// Runs at the start and again after Apply, so the fields show what the engine and output ended up
// with.
void TSoundSourceDialog::Fill() {
    // The device table as it is now: ports come and go.
    FOutput->clear();
    const UINT n = midiOutGetNumDevs();
    for (UINT id = 0; id < n; ++id) {
        MIDIOUTCAPSW caps{};
        // A device that gives no answer is left out, so rows and device numbers can differ: if
        // device 1 of 0 to 2 fails, row 1 holds device 2. The number is therefore kept as item
        // data and looked up with findData.
        if (midiOutGetDevCapsW(id, &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
        const QString name = DeviceName(caps.szPname);
        FOutput->addItem(QStringLiteral("%1: %2").arg(id).arg(name), id);
        FOutput->setItemData(FOutput->count() - 1, MidiOutDeviceDescription(id), Qt::ToolTipRole);
    }
    // Why no port is listed, and how to get them: a line that cannot be
    // chosen, readable all the same; the rest of what to do in its tip.
    if (const QStringList missing = SequencerMissing(); !missing.isEmpty()) {
        // This row has no item data, which would read as device 0. Being disabled keeps the user
        // from picking it.
        FOutput->addItem(missing.mid(0, 2).join(' '));
        if (auto* model = qobject_cast<QStandardItemModel*>(FOutput->model())) {
            QStandardItem* item = model->item(FOutput->count() - 1);
            item->setEnabled(false);
            item->setForeground(palette().text());
            item->setToolTip(missing.join('\n'));
        }
    }
    FOutput->view()->setMinimumWidth(FOutput->view()->sizeHintForColumn(0)); // long lines unclipped
    // A current device that is no longer listed gives -1 from findData, and the first row is shown
    // instead.
    FOutput->setCurrentIndex(std::max(0, FOutput->findData(OutputOf(FMidi))));

    // The saved prefs supply only the list of recent files. The other fields come from the engine,
    // whose settings may differ from the saved ones through command line options.
    const TSoundPrefs p = LoadSoundPrefs();
    const TSynthSettings s = FEngine.Settings();
    FSoundFont->clear();
    FSoundFont->addItems(p.RecentFonts);
    // The file really loaded comes first; the setting is shown when nothing is loaded. The text is
    // set after the list is filled, because adding items to an empty box selects the first one.
    const QString current = FEngine.SoundFontFile().isEmpty() ? s.SoundFont : FEngine.SoundFontFile();
    FSoundFont->setEditText(current);
    // The default list is "automatic"; a single driver named is itself.
    const QString driver = s.Drivers.size() == 1                   ? s.Drivers.first()
                           : s.Drivers == TSynthSettings().Drivers ? QString()
                                                                   : s.Drivers.value(0);
    // A driver with no row here falls back to the automatic row.
    FDriver->setCurrentIndex(std::max(0, FDriver->findData(driver)));
    FLatency->setValue(int(s.LatencyMs));
}

void TSoundSourceDialog::Browse() {
    const QString start = QFileInfo(FSoundFont->currentText()).absolutePath();
    const QString file = QFileDialog::getOpenFileName(
        this, tr("选择音色库"), start, tr("SoundFont 音色库 (*.sf2 *.sf3 *.dls);;所有文件 (*)"));
    if (!file.isEmpty()) ChooseSoundFont(file);
}

// Changes the text field alone; saving and reopening wait for Apply.
void TSoundSourceDialog::ChooseSoundFont(const QString& file) {
    FSoundFont->setEditText(file);
}

void TSoundSourceDialog::Apply() {
    // Starts from the saved prefs so that the recent files are carried over.
    TSoundPrefs p = LoadSoundPrefs();
    const QString font = FSoundFont->currentText().trimmed();
    // Checked before anything is saved or set, so a wrong path leaves the settings and the sound
    // as they were.
    if (!font.isEmpty() && !QFileInfo(font).isFile()) throw Exception(tr("找不到音色库文件：%1").arg(font));
    // The loaded file can differ from the setting: with the setting empty, the usual search may
    // have found one. Clearing the field then leaves the setting equal, and comparing with this
    // file still shows a change.
    const QString oldFont =
        FEngine.SoundFontFile().isEmpty() ? FEngine.Settings().SoundFont : FEngine.SoundFontFile();
    p.SoundFont = font;
    if (!font.isEmpty()) p.RecentFonts = WithRecentFont(p.RecentFonts, QFileInfo(font).absoluteFilePath());
    p.Driver = FDriver->currentData().toString();
    p.LatencyMs = FLatency->value();
    // Saved before the output is reopened, so the choices are kept even if that fails.
    SaveSoundPrefs(p);

    const TSynthSettings before = FEngine.Settings();
    TSynthSettings after = before;
    ApplySoundPrefs(p, after);
    after.SoundFont = font; // cleared too: the usual search again
    FEngine.SetSettings(after);
    const UINT device = FOutput->currentData().toUInt();
    const bool synthChanged = after.SoundFont != before.SoundFont || font != oldFont ||
                              after.Drivers != before.Drivers || after.LatencyMs != before.LatencyMs;
    // A changed synth setting matters only if device 0 is the one chosen. Active() is asked
    // because a closed output also counts as 0 in OutputOf and would look unchanged.
    if (device != OutputOf(FMidi) || (device == 0 && synthChanged) || !FMidi->Active()) {
        // The destructor runs the callback whether SwitchOutput returns or throws, since the old
        // output is closed in both cases. The callback must not throw: an exception leaving a
        // destructor ends the program.
        struct After {
            const std::function<void()>& Fn;
            ~After() {
                if (Fn) Fn();
            }
        } after{FAfterSwitch};
        SwitchOutput(FEngine, FMidi, device);
    }
    // Skipped when the switch throws, so the fields then keep what the user chose.
    Fill();
}

// Shows text at once and again every half second while the dialog exists. The engine and midi must
// outlive it.
TSoundStatusDialog::TSoundStatusDialog(const TSynthEngine& engine, TMidiOut* midi, QWidget* parent)
    : QDialog(parent), FEngine(engine), FMidi(midi) {
    setObjectName(QStringLiteral("SoundStatus"));
    setWindowTitle(tr("音源界面"));
    FText = new QLabel(this);
    FText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* close = new QPushButton(tr("关闭"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FText);
    layout->addWidget(close, 0, Qt::AlignRight);
    FTimer = new QTimer(this);
    FTimer->setInterval(500);
    connect(FTimer, &QTimer::timeout, this, [this] { Refresh(); });
    FTimer->start();
    Refresh();
}

QString TSoundStatusDialog::Text() const {
    return FText->text();
}

void TSoundStatusDialog::Refresh() {
    QStringList lines;
    const UINT device = OutputOf(FMidi);
    // On a port the synth's figures would describe something that is not heard, so they are left
    // out. A closed output gives 0 and goes on to the synth's lines below.
    if (device != 0) {
        lines << tr("输出设备：%1（设备 %2）").arg(MidiOutDeviceDescription(device)).arg(device);
        lines << tr("内置合成器未在使用。");
        FText->setText(lines.join('\n'));
        return;
    }
    const TAudioStatus s = FEngine.AudioStatus();
    const QString font = FEngine.SoundFontFile();
    lines << tr("输出设备：内置合成器（设备 0）");
    lines << tr("音色库：%1").arg(font.isEmpty() ? tr("（没有载入）") : font);
    // Three cases: no driver means no sound output, a driver without a connection is waiting for
    // its server, and otherwise its name stands alone.
    lines << tr("音频驱动：%1")
                 .arg(s.Driver.isEmpty() ? tr("（没有声音输出）")
                      : s.Connected      ? s.Driver
                                         : tr("%1（正在等待声音服务器）").arg(s.Driver));
    // Where PipeWire's graph runs at a rate of its own, that is the rate the
    // sound goes out at and the one its quantum counts in.
    const int rate = s.GraphRate > 0 ? s.GraphRate : s.SampleRate;
    // Both rates are shown when they differ, for example 48000 Hz from the graph with the synth at
    // 44100 Hz.
    if (rate != s.SampleRate && s.SampleRate > 0)
        lines << tr("采样率：%1 Hz（合成器 %2 Hz）").arg(rate).arg(s.SampleRate);
    else
        lines << tr("采样率：%1 Hz").arg(rate);
    lines
        << tr("目标延迟：%1 毫秒%2").arg(s.TargetMs, 0, 'f', 1).arg(s.Adaptive ? tr("（自动）") : QString());
    lines << tr("实测延迟：%1").arg(s.LatencyMs > 0 ? tr("%1 毫秒").arg(s.LatencyMs, 0, 'f', 1) : tr("未知"));
    // The quantum is counted in frames at the rate chosen above: 256 frames at 48000 Hz last 5.3
    // ms. Without a quantum the same counter is shown under another name.
    if (s.Quantum > 0) {
        const double ms = rate > 0 ? 1000.0 * s.Quantum / rate : 0;
        lines << tr("处理周期（quantum）：%1 帧（%2 毫秒）").arg(s.Quantum).arg(ms, 0, 'f', 1);
        lines << tr("xrun 次数（自打开以来）：%1").arg(s.Underruns);
    } else {
        lines << tr("欠载次数（自打开以来）：%1").arg(s.Underruns);
    }
    lines << SequencerMissing();
    FText->setText(lines.join('\n'));
}
