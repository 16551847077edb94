#!/usr/bin/env python3
"""Fills the English translation of brindlet_en.ts from the table below.

Run after `cmake --build build --target update_translations` has taken new
strings in: every source text found here gets its English text and is marked
finished; texts not found here stay unfinished and are listed.
"""
import html
import os
import re
import sys

GM = """Acoustic Grand Piano|Bright Acoustic Piano|Electric Grand Piano|Honky-tonk Piano|Electric Piano 1 (Rhodes)|Electric Piano 2 (Chorused)|Harpsichord|Clavinet|
Celesta|Glockenspiel|Music Box|Vibraphone|Marimba|Xylophone|Tubular Bells|Dulcimer|
Drawbar Organ|Percussive Organ|Rock Organ|Church Organ|Reed Organ|Accordion|Harmonica|Tango Accordion|
Acoustic Guitar (nylon)|Acoustic Guitar (steel)|Electric Guitar (jazz)|Electric Guitar (clean)|Electric Guitar (muted)|Overdriven Guitar|Distortion Guitar|Guitar Harmonics|
Acoustic Bass|Electric Bass (finger)|Electric Bass (pick)|Fretless Bass|Slap Bass 1|Slap Bass 2|Synth Bass 1|Synth Bass 2|
Violin|Viola|Cello|Contrabass|Tremolo Strings|Pizzicato Strings|Orchestral Harp|Timpani|
String Ensemble 1|String Ensemble 2|Synth Strings 1|Synth Strings 2|Choir Aahs|Voice Oohs|Synth Voice|Orchestra Hit|
Trumpet|Trombone|Tuba|Muted Trumpet|French Horn|Brass Section|Synth Brass 1|Synth Brass 2|
Soprano Sax|Alto Sax|Tenor Sax|Baritone Sax|Oboe|English Horn|Bassoon|Clarinet|
Piccolo|Flute|Recorder|Pan Flute|Blown Bottle|Shakuhachi|Whistle|Ocarina|
Lead 1 (square)|Lead 2 (sawtooth)|Lead 3 (calliope)|Lead 4 (chiff)|Lead 5 (charang)|Lead 6 (voice)|Lead 7 (fifths)|Lead 8 (bass + lead)|
Pad 1 (new age)|Pad 2 (warm)|Pad 3 (polysynth)|Pad 4 (choir)|Pad 5 (bowed glass)|Pad 6 (metallic)|Pad 7 (halo)|Pad 8 (sweep)|
FX 1 (rain)|FX 2 (soundtrack)|FX 3 (crystal)|FX 4 (atmosphere)|FX 5 (brightness)|FX 6 (goblins)|FX 7 (echoes)|FX 8 (sci-fi)|
Sitar|Banjo|Shamisen|Koto|Kalimba|Bagpipe|Fiddle|Shanai|
Tinkle Bell|Agogo|Steel Drums|Woodblock|Taiko Drum|Melodic Tom|Synth Drum|Reverse Cymbal|
Guitar Fret Noise|Breath Noise|Seashore|Bird Tweet|Telephone Ring|Helicopter|Applause|Gunshot"""
GM = [n.strip() for n in GM.replace("\n", "").split("|")]
FAMILIES = ["Piano", "Chromatic Percussion", "Organ", "Guitar", "Bass", "Strings", "Ensemble", "Brass",
            "Reed", "Pipe", "Synth Lead", "Synth Pad", "Synth Effects", "Ethnic", "Percussive",
            "Sound Effects"]

TEXTS = {
    "启动时显示的键盘样式，1 到 6，与“键盘样式”菜单的编号相同。":
        "The keyboard style shown at start, 1 to 6, numbered as in the Keyboard Style menu.",
    "--keyboard-style 0 是以前从 0 数起的编号，按键盘1 打开；现在的编号与菜单相同，1 到 6。":
        "--keyboard-style 0 is the old count from 0: opening Keyboard 1; the numbers now follow the menu, 1 to 6.",
    "左音量": "Left volume",
    "右音量": "Right volume",
    "左手力度": "Left hand velocity",
    "右手力度": "Right hand velocity",
    "输出电平": "Output level",
    "%1, 延音踏板": "%1, sustain pedal",
    # Where one source text reads differently in one context: (context, source).
    ("KeyAccessible", "左手"): "left hand",
    ("KeyAccessible", "右手"): "right hand",
    "通道 %1": "channel %1",
    # Plural forms: one, other.
    "上次的录音没有保存（%1，%n 个音）。要恢复它吗？": (
        "The last recording was not saved (%1, %n note). Recover it?",
        "The last recording was not saved (%1, %n notes). Recover it?"),
    "      此曲只应天上有，人间能得几回闻。":
        "      Such music belongs in heaven; how often can it be heard on earth?",
    "左音量：%d": "Left volume: %d",
    "右音量：%d": "Right volume: %d",
    "左手力度：%d": "Left hand velocity: %d",
    "右手力度：%d": "Right hand velocity: %d",
    "珑弦软件": "Brindlet",
    "珑弦软件（键盘只在本窗口有焦点时演奏）": "Brindlet (keys play only while this window has the focus)",
    "珑弦软件（键盘只在 X11 程序中演奏）": "Brindlet (keys play only in X11 applications)",
    "要在所有程序中演奏，请运行 sudo usermod -aG input \"$USER\"，然后重新登录。":
        "To play from every application, run sudo usermod -aG input \"$USER\", then log in again.",
    "在 Wayland 会话中只听得到 X11 程序里的按键。":
        "In a Wayland session only keys typed into X11 applications are heard.",
    "这个桌面不让本程序读取其他程序的按键，键盘只在本窗口有焦点时演奏。":
        "This desktop does not let the program read other applications' keys: keys play only while this window has the focus.",
    "关闭后不读取在其他程序中输入的键，键盘只在本窗口有焦点时演奏。":
        "Off: keys typed into other applications are not read; keys play only while this window has the focus.",
    "无法读取键盘设备（/dev/input），在其他程序中输入的键可能听不到。":
        "Cannot read the keyboard devices (/dev/input): keys typed into other applications may not be heard.",
    "乐器": "Instrument",
    "音源插件&": "Plug-ins&",
    "打开音源": "Open Sound Source",
    "音源界面": "Sound Source Window",
    "&曲调": "&Key",
    "设置": "Settings",
    "延音": "Sustain",
    "显示音名": "Show Note Names",
    "打开配置文件": "Open Key Map File",
    "在所有程序中监听键盘": "Listen to the Keyboard in All Applications",
    "关于": "About",
    "无法打开图形界面：%1": "Cannot open the graphical interface: %1",
    "没有图形显示（DISPLAY 未设置），无法打开窗口。请在图形桌面中启动，或设置 DISPLAY。":
        "There is no graphical display (DISPLAY is not set), so no window can open. Start it on a graphical desktop, or set DISPLAY.",
    "无法连接到图形显示 %1，无法打开窗口。X 服务器是否在运行？":
        "Cannot connect to the graphical display %1, so no window can open. Is the X server running?",
    "文件 %1，第 %2 行": "File %1, line %2",
    "珑弦软件已在这个桌面上运行，已把它的窗口带到前面。要再开一个，请加选项 --new-instance。":
        "Brindlet is already running on this desktop; its window has been brought to the front. To open another, add the option --new-instance.",
    "录音": "Record",
    "开始录音": "Start recording",
    "停止录音": "Stop recording",
    "录音另存为…": "Save recording as…",
    "播放 MIDI 文件…": "Play a MIDI file…",
    "停止播放": "Stop playing",
    "● 录音 %1": "● Recording %1",
    "正在保存录音…": "Saving the recording…",
    "▶ 播放 %1": "▶ Playing %1",
    "录音未保存 %1": "Recording not saved %1",
    "录音另存为": "Save recording as",
    "MIDI 文件 (*.mid *.midi)": "MIDI files (*.mid *.midi)",
    "MIDI 文件 (*.mid *.midi *.kar)": "MIDI files (*.mid *.midi *.kar)",
    "所有文件 (*)": "All files (*)",
    "播放 MIDI 文件": "Play a MIDI file",
    "录音没有保存：%1\n录音还在，可以再存一次。": "The recording was not saved: %1\nIt is still here; you can save it again.",
    "这段录音（%1）还没有保存。": "This recording (%1) has not been saved.",
    "保存…": "Save…",
    "不保存": "Don't save",
    "恢复并保存…": "Recover and save…",
    "丢弃": "Discard",
    "以后再说": "Later",
    "无法播放 %1：%2": "Cannot play %1: %2",
    "播放器没有启动": "the player did not start",
    "不是普通文件": "not a regular file",
    "文件太大": "file too large",
    "无法创建 MIDI 文件播放器": "cannot create the MIDI file player",
    "不是 MIDI 文件": "not a MIDI file",
    "文件已损坏：第 %1 轨%2": "the file is damaged: track %1 %2",
    "在事件中途截断": "ends in the middle of an event",
    "有无法识别的事件": "holds an event that is not MIDI",
    "不支持格式 2 的 MIDI 文件（其中每一轨是一首独立的曲子）":
        "MIDI files of format 2 (each track a piece of its own) are not supported",
    "未知的 MIDI 文件格式 %1": "unknown MIDI file format %1",
    "文件的 SMPTE 时间格式无效": "the file's SMPTE time format is not valid",
    "文件的时间单位为零": "the file's time division is zero",
    "文件不完整：第 %1 轨被截断": "the file is incomplete: track %1 is cut short",
    "文件里没有音轨": "the file has no tracks",
    "内存不足": "not enough memory",
    "正在打开 %1…": "Opening %1…",
    "打击乐": "Percussion",
    "磁盘已满": "the disk is full",
    "超出了磁盘配额": "the disk quota is used up",
    "超出了文件大小的限制": "the file size limit is reached",
    "没有写入的权限": "no permission to write",
    "文件系统是只读的": "the file system is read-only",
    "文件夹不存在": "the folder does not exist",
    "路径中有一项不是文件夹": "a part of the path is not a folder",
    "这是一个文件夹": "it is a folder",
    "磁盘读写出错": "a disk input/output error",
    "系统错误 %1（%2）": "system error %1 (%2)",
    "录音的恢复文件 %1 写不进去：%2": "The recording's recovery file %1 cannot be written: %2",
    "无法保存录音文件 %1：%2": "Cannot save the recording as %1: %2",
    "有 %1 个事件没有录下：录音来不及收下它们。": "%1 events were not recorded: the recording could not keep up with them.",
    "录音没有保存：%1\n录音还在，下次启动时会再次提供。":
        "The recording was not saved: %1\nIt is kept and will be offered again at the next start.",
    "上次的录音没有保存（%1，%2 个音，录于 %3）。要恢复它吗？":
        "An earlier recording was not saved (%1, %2 notes, recorded %3). Recover it?",
    "键盘样式": "Keyboard Style",
    "键盘%1": "Keyboard %1",
    "乐器【%1】": "Instrument [%1]",
    "无法打开配置文件 %1：桌面没有可以打开文本文件的程序。":
        "Cannot open the key map file %1: the desktop has no program set up to open text files.",
    "关于 珑弦软件": "About Brindlet",
    "珑弦软件 %1": "Brindlet %1",
    "无法创建文件夹 %1": "Cannot create the folder %1",
    "无法把配置文件 %1 复制到 %2": "Cannot copy the key map file %1 to %2",
    "无法创建配置文件 %1": "Cannot create the key map file %1",
    "无法创建 FluidSynth 设置": "cannot create FluidSynth's settings",
    "无法打开": "cannot be opened",
    "无法创建 PulseAudio 连接": "cannot create a PulseAudio connection",
    "无法启动 PulseAudio 线程": "cannot start the PulseAudio thread",
    "声音服务器没有应答": "the sound server does not answer",
    "系列：": "Family: ",
    "系统：": "System: ",
    "架构：": "Architecture: ",
    "没有找到 General MIDI 音色库（SoundFont），所以没有声音。\n已查找：%1":
        "No General MIDI SoundFont was found, so there is no sound.\nLooked for: %1",
    "\n无法读取：%1": "\nCannot be read: %1",
    "\n请安装 Debian 软件包 fluid-soundfont-gm（提供 FluidR3_GM.sf2），或用选项 --soundfont 文件 或环境变量 BRINDLET_SOUNDFONT 指定一个 .sf2 文件。":
        "\nInstall the Debian package fluid-soundfont-gm (which provides FluidR3_GM.sf2), or name a .sf2 file "
        "with the option --soundfont FILE or the environment variable BRINDLET_SOUNDFONT.",
    "（不是 SoundFont 文件）": " (not a SoundFont file)",
    "没有找到指定的音色库 %1，改用 %2。": "The chosen SoundFont %1 was not found; playing %2 instead.",
    "下列音色库无法读取，改用 %1：%2": "These SoundFonts cannot be read; playing %1 instead:%2",
    "没有设置音频驱动程序，所以没有声音。": "No audio driver is set, so there is no sound.",
    "无法创建合成器，所以没有声音。": "Cannot create the synthesizer, so there is no sound.",
    "无法打开声音输出，所以没有声音。\n已尝试的音频驱动程序：%1\n请检查声音服务器（PulseAudio 或 PipeWire）或声卡是否可用。":
        "The sound output cannot be opened, so there is no sound.\nAudio drivers tried: %1\n"
        "Check that a sound server (PulseAudio or PipeWire) or a sound card is available.",
    "选项 %1 缺少取值": "the option %1 needs a value",
    "选项 %1 的取值无效：%2": "the option %1 has a bad value: %2",
    "声音：没有声音输出": "Sound: no sound output",
    "声音：%1，正在等待声音服务器": "Sound: %1, waiting for the sound server",
    "声音：%1，延迟目标 %2 毫秒%3": "Sound: %1, latency target %2 ms%3",
    "（自动）": " (adaptive)",
    "，实测 %1 毫秒": ", measured %1 ms",
    "，欠载 %1 次": ", %1 underruns",
    "，周期 %1 帧": ", quantum %1 frames",
    "，xrun %1 次": ", %1 xruns",
    "，实时调度": ", real-time scheduling",
    "发生未知错误！": "An unknown error occurred!",
    "没有错误。": "The operation completed successfully.",
    "发生未指定的错误。": "An unspecified error occurred.",
    "设备标识符超出范围。": "The device identifier is out of range.",
    "驱动程序未启用。": "The driver is not enabled.",
    "指定的设备已被占用。请等它空闲后再试。": "The device is already in use. Wait until it is free, then try again.",
    "指定的设备句柄无效。": "The device handle is not valid.",
    "系统中没有安装驱动程序。": "No driver is installed on the system.",
    "内存不足，无法完成此操作。": "There is not enough memory to complete this operation.",
    "设备不支持此功能。": "The device does not support this function.",
    "错误代码超出系统定义的范围。": "The error number is out of the range the system defines.",
    "传给系统函数的标志无效。": "A flag passed to a system function is not valid.",
    "传给系统函数的参数无效。": "A parameter passed to a system function is not valid.",
    "指定的句柄正被另一线程使用。": "The handle is being used by another thread.",
    "指定的别名不存在。": "The alias does not exist.",
    "设置数据库出错。": "The settings database is faulty.",
    "找不到指定的设置项。": "The settings key was not found.",
    "读取设置时出错。": "An error occurred while reading the settings.",
    "写入设置时出错。": "An error occurred while writing the settings.",
    "删除设置时出错。": "An error occurred while deleting the settings.",
    "找不到指定的设置值。": "The settings value was not found.",
    "驱动程序没有回调。": "The driver has no callback.",
    "还有更多数据。": "More data is available.",
    "MIDI 缓冲区头尚未准备。请先准备缓冲区头。": "The MIDI buffer header is not prepared. Prepare it first.",
    "MIDI 设备仍在播放。请等它播放完毕或重置后再试。":
        "The MIDI device is still playing. Wait until it has finished or reset it, then try again.",
    "没有 MIDI 映射。": "There is no MIDI map.",
    "MIDI 端口没有响应。请检查设备是否已连接并已打开。":
        "The MIDI port does not respond. Check that the device is connected and switched on.",
    "当前 MIDI 设置所指的设备不存在。": "The device the current MIDI setup refers to does not exist.",
    "MIDI 设置已损坏。": "The MIDI setup is damaged.",
    "所请求的打开方式无效。": "The requested open mode is not valid.",
    "缓冲区已处理完，无需继续。": "The buffer has been processed; there is no need to continue.",
    "请 Open 后使用": "Please Open before use",
    "设备句柄无效": "The device handle is not valid",
    "没有安装驱动程序": "No driver is installed",
    "设备不支持": "The device does not support it",
    "未知错误": "Unknown error",
    "没有打开文件的程序": "there is no program to open files with",
    "没有找到 xdg-open（xdg-utils）": "xdg-open (xdg-utils) was not found",
    "无法启动 xdg-open": "xdg-open cannot be started",
    "xdg-open 没有找到打开这种文件的程序（退出码 %1）":
        "xdg-open found no program for this kind of file (exit code %1)",
    "JACK 服务器没有运行": "the JACK server is not running",
    "无法连接 JACK 服务器（状态 0x%1）": "cannot connect to the JACK server (status 0x%1)",
    "没有声音输出设备": "there is no sound output device",
    "无法保存键位配置文件 \"%1\"：%2。文件未被改动。": "Cannot save the key map file \"%1\": %2. The file is unchanged.",
    "无法建立文件夹 \"%1\"": "cannot create the folder \"%1\"",
    "另一个程序正在同时改写这个文件": "another program is writing this file at the same time",
    "无法打开图形界面：%1": "cannot open the graphical interface: %1",
    "没有图形显示（DISPLAY 未设置），无法打开窗口。请在图形桌面中启动，或设置 DISPLAY。": "no graphical display (DISPLAY is not set): cannot open a window. Start it from a graphical desktop, or set DISPLAY.",
    "无法连接到图形显示 %1，无法打开窗口。X 服务器是否在运行？": "cannot connect to the display %1: cannot open a window. Is the X server running?",
    "文件 %1，第 %2 行": "file %1, line %2",
    "珑弦软件已在这个桌面上运行，已把它的窗口带到前面。要再开一个，请加选项 --new-instance。": "Brindlet is already running on this desktop; its window was brought to the front. To start another, add the option --new-instance.",
    "试图以不支持的波形格式打开。": "An attempt was made to open with an unsupported wave format.",
    "波形设备仍在播放。请等它播放完毕或重置后再试。":
        "The wave device is still playing. Wait until it has finished or reset it, then try again.",
    "波形缓冲区头尚未准备。请先准备缓冲区头。": "The wave buffer header is not prepared. Prepare it first.",
    "设备是同步的，但打开时没有允许同步。": "The device is synchronous, but it was opened without allowing that.",
    "无法打开 ALSA 音序器": "cannot open the ALSA sequencer",
    "无法建立音序器端口": "cannot create the sequencer ports",
    "无法等待音序器的输入": "cannot wait for the sequencer's input",
    "没有 ALSA 音序器（/dev/snd/seq）": "there is no ALSA sequencer (/dev/snd/seq)",
    "没有 ALSA 音序器（%1）：没有其他 MIDI 端口，也收不到其他程序的 MIDI。":
        "No ALSA sequencer (%1): no other MIDI ports, and no MIDI from other programs.",
    "加载它：sudo modprobe snd-seq":
        "To load it: sudo modprobe snd-seq",
    "没有这个模块时，安装内核的声音模块（Debian：linux-image-amd64，Ubuntu：linux-modules-extra-%1）。":
        "Where there is no such module, install the kernel's sound modules (Debian: linux-image-amd64, Ubuntu: linux-modules-extra-%1).",
    "无法打开 ALSA 音序器（%1）：没有读写权限。":
        "Cannot open the ALSA sequencer (%1): no permission to read and write it.",
    "把用户加入 audio 组后重新登录：sudo usermod -aG audio $USER":
        "Add the user to the audio group and log in again: sudo usermod -aG audio $USER",
    "无法使用所选的音频驱动程序，已改用 %1。\n%2": "The chosen audio driver cannot be used; playing through %1 instead.\n%2",
    "无法打开图形界面：%1": "Cannot open the graphical interface: %1",
    "没有图形显示（DISPLAY 未设置），无法打开窗口。请在图形桌面中启动，或设置 DISPLAY。":
        "There is no graphical display (DISPLAY is not set), so no window can open. "
        "Start the program on a graphical desktop, or set DISPLAY.",
    "无法连接到图形显示 %1，无法打开窗口。X 服务器是否在运行？":
        "Cannot connect to the display %1, so no window can open. Is the X server running?",
    "文件 %1，第 %2 行": "File %1, line %2",
    "珑弦软件已在这个桌面上运行，已把它的窗口带到前面。要再开一个，请加选项 --new-instance。":
        "Brindlet is already running on this desktop; its window has been brought to the front. "
        "To open another one, add the option --new-instance.",
    "手：": "Hand:", "左手": "Left", "右手": "Right", "选择即生效": "Apply at once",
    "勾选时，每个选择立即改动这个键；不勾选时，按“确定”才改动":
        "Checked, each choice changes the key at once; unchecked, only OK changes it",
    "通道：": "Channel:", "变音：": "Accidental:", "升 #": "Sharp #", "降 b": "Flat b",
    "八度点：": "Dots:", "音符：": "Note:", "配置行：": "Line:", "确定": "OK", "取消": "Cancel",
    "输出设备：": "Output device:",
    "浏览…": "Browse…",
    "音色库（SoundFont）：": "SoundFont:",
    "PulseAudio（默认）": "PulseAudio (default)",
    "自动（PipeWire，其次 PulseAudio、ALSA）": "Automatic (PipeWire, then PulseAudio, ALSA)",
    "音频驱动：": "Audio driver:",
    " 毫秒": " ms",
    "自动": "adaptive",
    "延迟：": "Latency:",
    "确定": "OK",
    "取消": "Cancel",
    "应用": "Apply",
    "选择音色库": "Choose a SoundFont",
    "SoundFont 音色库 (*.sf2 *.sf3 *.dls);;所有文件 (*)": "SoundFonts (*.sf2 *.sf3 *.dls);;All files (*)",
    "找不到音色库文件：%1": "The SoundFont file cannot be found: %1",
    "关闭": "Close",
    "输出设备：%1（设备 %2）": "Output device: %1 (device %2)",
    "内置合成器未在使用。": "The built-in synthesizer is not in use.",
    "输出设备：内置合成器（设备 0）": "Output device: built-in synthesizer (device 0)",
    "音色库：%1": "SoundFont: %1",
    "（没有载入）": "(none loaded)",
    "音频驱动：%1": "Audio driver: %1",
    "（没有声音输出）": "(no sound output)",
    "%1（正在等待声音服务器）": "%1 (waiting for the sound server)",
    "采样率：%1 Hz": "Sample rate: %1 Hz",
    "采样率：%1 Hz（合成器 %2 Hz）": "Sample rate: %1 Hz (synthesizer %2 Hz)",
    "目标延迟：%1 毫秒%2": "Latency target: %1 ms%2",
    "实测延迟：%1": "Measured latency: %1",
    "%1 毫秒": "%1 ms",
    "未知": "unknown",
    "欠载次数（自打开以来）：%1": "Underruns since the output opened: %1",
    "处理周期（quantum）：%1 帧（%2 毫秒）": "Graph quantum: %1 frames (%2 ms)",
    "xrun 次数（自打开以来）：%1": "Xruns since the output opened: %1",
    "键位配置的字段不能含有换行：%1": "a field of the key map cannot contain a line break: %1",
    "改写这一行会改变文件其他行的读法（编码无法保持）":
        "rewriting this line would change how the other lines read (the encoding cannot be kept)",
    "文件将超过 %1 KB，无法再被读取": "the file would exceed %1 KB and could no longer be read",
    "Brindlet GM 合成器 (FluidSynth)": "Brindlet GM synthesizer (FluidSynth)",
    "Brindlet GM 合成器": "Brindlet GM synth",
}


# The command line's help and errors.
TEXTS.update({
    '虚拟钢琴：用电脑键盘和鼠标弹奏 General MIDI 音符。': 'A virtual piano: the computer keyboard and the mouse play General MIDI notes.',
    '显示本帮助后退出。': 'Shows this help and ends.',
    '显示程序的版本后退出。': "Shows the program's version and ends.",
    '启动时显示的键盘样式，%1 到 %2。': 'The keyboard style shown at start, %1 to %2.',
    '内置合成器的音色库（SoundFont）。': 'The SoundFont of the built-in synthesizer.',
    '依次尝试的音频输出：pipewire、pulseaudio、alsa、jack、oss、sdl2。': 'The audio outputs tried in order: pipewire, pulseaudio, alsa, jack, oss, sdl2.',
    '本程序音频流的固定目标延迟，%1 到 %2 毫秒。': 'A fixed latency target for our stream, %1 to %2 ms.',
    'FluidSynth 驱动每个周期的帧数，%1 到 %2。': "Frames per period of FluidSynth's drivers, %1 to %2.",
    'FluidSynth 驱动的周期数，%1 到 %2。': "Periods of FluidSynth's drivers, %1 to %2.",
    '采样率，%1 到 %2 赫兹。': 'The sample rate, %1 to %2 Hz.',
    '合成器的增益，%1 到 %2。': "The synthesizer's gain, %1 to %2.",
    '不打开任何音频输出，声音不送往任何地方。': 'Plays into nothing: no audio output is opened.',
    '不请求实时调度。': 'Does not ask for real-time scheduling.',
    '在标准错误输出上报告延迟和欠载。': 'Tells the latency and the underruns on stderr.',
    '窗口底边不显示输出电平条。': "No output level bar along the window's bottom edge.",
    '即使已有一个在运行，也再启动一个钢琴。': 'Starts another piano even when one runs.',
    '多余的参数“%1”。': "Unexpected argument '%1'.",
    "详见 brindlet --help": "see brindlet --help",
})


def instrument_texts(tables):
    """The instrument table's rows in order, paired with the English names."""
    out, family, n = {}, 0, 0
    for row in tables:
        if row.startswith("-"):
            out[row] = "-" + FAMILIES[family]
            family += 1
        else:
            out[row] = GM[n]
            n += 1
    return out


def main(path):
    # The instrument table's rows, in order, from the program's own table.
    tables = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "app", "uMenuTables.cpp")
    code = open(tables, encoding="utf-8").read()
    code = code[code.index("InstrumentNames["):code.index("};", code.index("InstrumentNames["))]
    rows = re.findall(r'QT_TRANSLATE_NOOP\("TMain", "([^"]*)"\)', code)
    assert len(rows) == 144, len(rows)
    texts = dict(TEXTS)
    texts.update(instrument_texts(rows))

    # Only the translations change; the rest stays as lupdate wrote it.
    ts = open(path, encoding="utf-8").read()
    missing = []

    def fill(m, context):
        source = html.unescape(m.group(2))
        if (context, source) in texts:
            source = (context, source)
        if source in texts and isinstance(texts[source], tuple):
            forms = "".join("\n            <numerusform>%s</numerusform>" % html.escape(f, quote=False)
                            for f in texts[source])
            return "%s<translation>%s\n        </translation>" % (m.group(1), forms)
        if source in texts:
            return "%s<translation>%s</translation>" % (m.group(1), html.escape(texts[source], quote=False))
        if 'type="unfinished"' in m.group(3) or not m.group(4):
            missing.append(source)
        return m.group(0)

    def fill_context(c):
        name = re.search(r"<name>(.*?)</name>", c.group(0)).group(1)
        return re.sub(r'(<source>(.*?)</source>\s*)<translation([^>]*)>(.*?)</translation>',
                      lambda m: fill(m, name), c.group(0), flags=re.S)

    ts = re.sub(r"<context>.*?</context>", fill_context, ts, flags=re.S)
    open(path, "w", encoding="utf-8").write(ts)
    for m in missing:
        print("no English yet:", m)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "translations/brindlet_en.ts"))
