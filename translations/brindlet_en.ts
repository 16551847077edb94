<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>AudioOutput</name>
    <message>
        <source>无法创建 FluidSynth 设置</source>
        <translation>cannot create FluidSynth's settings</translation>
    </message>
    <message>
        <source>无法打开</source>
        <translation>cannot be opened</translation>
    </message>
    <message>
        <source>无法创建 PulseAudio 连接</source>
        <translation>cannot create a PulseAudio connection</translation>
    </message>
    <message>
        <source>无法启动 PulseAudio 线程</source>
        <translation>cannot start the PulseAudio thread</translation>
    </message>
    <message>
        <source>声音服务器没有应答</source>
        <translation>the sound server does not answer</translation>
    </message>
    <message>
        <source>JACK 服务器没有运行</source>
        <translation>the JACK server is not running</translation>
    </message>
    <message>
        <source>无法连接 JACK 服务器（状态 0x%1）</source>
        <translation>cannot connect to the JACK server (status 0x%1)</translation>
    </message>
    <message>
        <source>没有声音输出设备</source>
        <translation>there is no sound output device</translation>
    </message>
</context>
<context>
    <name>DisplayCheck</name>
    <message>
        <source>无法打开图形界面：%1</source>
        <translation>Cannot open the graphical interface: %1</translation>
    </message>
    <message>
        <source>没有图形显示（DISPLAY 未设置），无法打开窗口。请在图形桌面中启动，或设置 DISPLAY。</source>
        <translation>There is no graphical display (DISPLAY is not set), so no window can open. Start the program on a graphical desktop, or set DISPLAY.</translation>
    </message>
    <message>
        <source>无法连接到图形显示 %1，无法打开窗口。X 服务器是否在运行？</source>
        <translation>Cannot connect to the display %1, so no window can open. Is the X server running?</translation>
    </message>
</context>
<context>
    <name>Exception</name>
    <message>
        <source>发生未知错误！</source>
        <translation>An unknown error occurred!</translation>
    </message>
</context>
<context>
    <name>KeyAccessible</name>
    <message>
        <source>左手</source>
        <translation>left hand</translation>
    </message>
    <message>
        <source>右手</source>
        <translation>right hand</translation>
    </message>
    <message>
        <source>通道 %1</source>
        <translation>channel %1</translation>
    </message>
</context>
<context>
    <name>KeyCfgEdit</name>
    <message>
        <source>无法创建文件夹 %1</source>
        <translation>Cannot create the folder %1</translation>
    </message>
    <message>
        <source>无法把配置文件 %1 复制到 %2</source>
        <translation>Cannot copy the key map file %1 to %2</translation>
    </message>
    <message>
        <source>无法创建配置文件 %1</source>
        <translation>Cannot create the key map file %1</translation>
    </message>
</context>
<context>
    <name>KeyCfgSave</name>
    <message>
        <source>无法保存键位配置文件 &quot;%1&quot;：%2。文件未被改动。</source>
        <translation>Cannot save the key map file "%1": %2. The file is unchanged.</translation>
    </message>
    <message>
        <source>无法建立文件夹 &quot;%1&quot;</source>
        <translation>cannot create the folder "%1"</translation>
    </message>
    <message>
        <source>另一个程序正在同时改写这个文件</source>
        <translation>another program is writing this file at the same time</translation>
    </message>
</context>
<context>
    <name>KeyCfgWriter</name>
    <message>
        <source>键位配置的字段不能含有换行：%1</source>
        <translation>a field of the key map cannot contain a line break: %1</translation>
    </message>
    <message>
        <source>改写这一行会改变文件其他行的读法（编码无法保持）</source>
        <translation>rewriting this line would change how the other lines read (the encoding cannot be kept)</translation>
    </message>
    <message>
        <source>文件将超过 %1 KB，无法再被读取</source>
        <translation>the file would exceed %1 KB and could no longer be read</translation>
    </message>
</context>
<context>
    <name>LoadKeyMap</name>
    <message>
        <source>文件 %1，第 %2 行</source>
        <translation>File %1, line %2</translation>
    </message>
</context>
<context>
    <name>MMSystem</name>
    <message>
        <source>没有错误。</source>
        <translation>The operation completed successfully.</translation>
    </message>
    <message>
        <source>发生未指定的错误。</source>
        <translation>An unspecified error occurred.</translation>
    </message>
    <message>
        <source>设备标识符超出范围。</source>
        <translation>The device identifier is out of range.</translation>
    </message>
    <message>
        <source>驱动程序未启用。</source>
        <translation>The driver is not enabled.</translation>
    </message>
    <message>
        <source>指定的设备已被占用。请等它空闲后再试。</source>
        <translation>The device is already in use. Wait until it is free, then try again.</translation>
    </message>
    <message>
        <source>指定的设备句柄无效。</source>
        <translation>The device handle is not valid.</translation>
    </message>
    <message>
        <source>系统中没有安装驱动程序。</source>
        <translation>No driver is installed on the system.</translation>
    </message>
    <message>
        <source>内存不足，无法完成此操作。</source>
        <translation>There is not enough memory to complete this operation.</translation>
    </message>
    <message>
        <source>设备不支持此功能。</source>
        <translation>The device does not support this function.</translation>
    </message>
    <message>
        <source>错误代码超出系统定义的范围。</source>
        <translation>The error number is out of the range the system defines.</translation>
    </message>
    <message>
        <source>传给系统函数的标志无效。</source>
        <translation>A flag passed to a system function is not valid.</translation>
    </message>
    <message>
        <source>传给系统函数的参数无效。</source>
        <translation>A parameter passed to a system function is not valid.</translation>
    </message>
    <message>
        <source>指定的句柄正被另一线程使用。</source>
        <translation>The handle is being used by another thread.</translation>
    </message>
    <message>
        <source>指定的别名不存在。</source>
        <translation>The alias does not exist.</translation>
    </message>
    <message>
        <source>设置数据库出错。</source>
        <translation>The settings database is faulty.</translation>
    </message>
    <message>
        <source>找不到指定的设置项。</source>
        <translation>The settings key was not found.</translation>
    </message>
    <message>
        <source>读取设置时出错。</source>
        <translation>An error occurred while reading the settings.</translation>
    </message>
    <message>
        <source>写入设置时出错。</source>
        <translation>An error occurred while writing the settings.</translation>
    </message>
    <message>
        <source>删除设置时出错。</source>
        <translation>An error occurred while deleting the settings.</translation>
    </message>
    <message>
        <source>找不到指定的设置值。</source>
        <translation>The settings value was not found.</translation>
    </message>
    <message>
        <source>驱动程序没有回调。</source>
        <translation>The driver has no callback.</translation>
    </message>
    <message>
        <source>还有更多数据。</source>
        <translation>More data is available.</translation>
    </message>
    <message>
        <source>MIDI 缓冲区头尚未准备。请先准备缓冲区头。</source>
        <translation>The MIDI buffer header is not prepared. Prepare it first.</translation>
    </message>
    <message>
        <source>MIDI 设备仍在播放。请等它播放完毕或重置后再试。</source>
        <translation>The MIDI device is still playing. Wait until it has finished or reset it, then try again.</translation>
    </message>
    <message>
        <source>没有 MIDI 映射。</source>
        <translation>There is no MIDI map.</translation>
    </message>
    <message>
        <source>MIDI 端口没有响应。请检查设备是否已连接并已打开。</source>
        <translation>The MIDI port does not respond. Check that the device is connected and switched on.</translation>
    </message>
    <message>
        <source>当前 MIDI 设置所指的设备不存在。</source>
        <translation>The device the current MIDI setup refers to does not exist.</translation>
    </message>
    <message>
        <source>MIDI 设置已损坏。</source>
        <translation>The MIDI setup is damaged.</translation>
    </message>
    <message>
        <source>所请求的打开方式无效。</source>
        <translation>The requested open mode is not valid.</translation>
    </message>
    <message>
        <source>缓冲区已处理完，无需继续。</source>
        <translation>The buffer has been processed; there is no need to continue.</translation>
    </message>
    <message>
        <source>试图以不支持的波形格式打开。</source>
        <translation>An attempt was made to open with an unsupported wave format.</translation>
    </message>
    <message>
        <source>波形设备仍在播放。请等它播放完毕或重置后再试。</source>
        <translation>The wave device is still playing. Wait until it has finished or reset it, then try again.</translation>
    </message>
    <message>
        <source>波形缓冲区头尚未准备。请先准备缓冲区头。</source>
        <translation>The wave buffer header is not prepared. Prepare it first.</translation>
    </message>
    <message>
        <source>设备是同步的，但打开时没有允许同步。</source>
        <translation>The device is synchronous, but it was opened without allowing that.</translation>
    </message>
</context>
<context>
    <name>MidiFilePlayer</name>
    <message>
        <source>不是普通文件</source>
        <translation>not a regular file</translation>
    </message>
    <message>
        <source>文件太大</source>
        <translation>file too large</translation>
    </message>
    <message>
        <source>不是 MIDI 文件</source>
        <translation>not a MIDI file</translation>
    </message>
    <message>
        <source>文件已损坏：第 %1 轨%2</source>
        <translation>the file is damaged: track %1 %2</translation>
    </message>
    <message>
        <source>在事件中途截断</source>
        <translation>ends in the middle of an event</translation>
    </message>
    <message>
        <source>有无法识别的事件</source>
        <translation>holds an event that is not MIDI</translation>
    </message>
    <message>
        <source>不支持格式 2 的 MIDI 文件（其中每一轨是一首独立的曲子）</source>
        <translation>MIDI files of format 2 (each track a piece of its own) are not supported</translation>
    </message>
    <message>
        <source>未知的 MIDI 文件格式 %1</source>
        <translation>unknown MIDI file format %1</translation>
    </message>
    <message>
        <source>文件的 SMPTE 时间格式无效</source>
        <translation>the file's SMPTE time format is not valid</translation>
    </message>
    <message>
        <source>文件的时间单位为零</source>
        <translation>the file's time division is zero</translation>
    </message>
    <message>
        <source>文件不完整：第 %1 轨被截断</source>
        <translation>the file is incomplete: track %1 is cut short</translation>
    </message>
    <message>
        <source>文件里没有音轨</source>
        <translation>the file has no tracks</translation>
    </message>
</context>
<context>
    <name>MidiOut</name>
    <message>
        <source>请 Open 后使用</source>
        <translation>Please Open before use</translation>
    </message>
    <message>
        <source>设备句柄无效</source>
        <translation>The device handle is not valid</translation>
    </message>
    <message>
        <source>没有安装驱动程序</source>
        <translation>No driver is installed</translation>
    </message>
    <message>
        <source>设备不支持</source>
        <translation>The device does not support it</translation>
    </message>
    <message>
        <source>未知错误</source>
        <translation>Unknown error</translation>
    </message>
    <message>
        <source>发生未知错误！</source>
        <translation>An unknown error occurred!</translation>
    </message>
</context>
<context>
    <name>PubFun</name>
    <message>
        <source>系列：</source>
        <translation>Family: </translation>
    </message>
    <message>
        <source>系统：</source>
        <translation>System: </translation>
    </message>
    <message>
        <source>架构：</source>
        <translation>Architecture: </translation>
    </message>
</context>
<context>
    <name>Sequencer</name>
    <message>
        <source>无法打开 ALSA 音序器</source>
        <translation>cannot open the ALSA sequencer</translation>
    </message>
    <message>
        <source>无法建立音序器端口</source>
        <translation>cannot create the sequencer ports</translation>
    </message>
    <message>
        <source>无法等待音序器的输入</source>
        <translation>cannot wait for the sequencer's input</translation>
    </message>
    <message>
        <source>没有 ALSA 音序器（/dev/snd/seq）</source>
        <translation>there is no ALSA sequencer (/dev/snd/seq)</translation>
    </message>
    <message>
        <source>没有 ALSA 音序器（%1）：没有其他 MIDI 端口，也收不到其他程序的 MIDI。</source>
        <translation>No ALSA sequencer (%1): no other MIDI ports, and no MIDI from other programs.</translation>
    </message>
    <message>
        <source>加载它：sudo modprobe snd-seq</source>
        <translation>To load it: sudo modprobe snd-seq</translation>
    </message>
    <message>
        <source>没有这个模块时，安装内核的声音模块（Debian：linux-image-amd64，Ubuntu：linux-modules-extra-%1）。</source>
        <translation>Where there is no such module, install the kernel's sound modules (Debian: linux-image-amd64, Ubuntu: linux-modules-extra-%1).</translation>
    </message>
    <message>
        <source>无法打开 ALSA 音序器（%1）：没有读写权限。</source>
        <translation>Cannot open the ALSA sequencer (%1): no permission to read and write it.</translation>
    </message>
    <message>
        <source>把用户加入 audio 组后重新登录：sudo usermod -aG audio $USER</source>
        <translation>Add the user to the audio group and log in again: sudo usermod -aG audio $USER</translation>
    </message>
</context>
<context>
    <name>ShellOpen</name>
    <message>
        <source>没有打开文件的程序</source>
        <translation>there is no program to open files with</translation>
    </message>
    <message>
        <source>没有找到 xdg-open（xdg-utils）</source>
        <translation>xdg-open (xdg-utils) was not found</translation>
    </message>
    <message>
        <source>无法启动 xdg-open</source>
        <translation>xdg-open cannot be started</translation>
    </message>
    <message>
        <source>xdg-open 没有找到打开这种文件的程序（退出码 %1）</source>
        <translation>xdg-open found no program for this kind of file (exit code %1)</translation>
    </message>
</context>
<context>
    <name>SoundFonts</name>
    <message>
        <source>没有找到 General MIDI 音色库（SoundFont），所以没有声音。
已查找：%1</source>
        <translation>No General MIDI SoundFont was found, so there is no sound.
Looked for: %1</translation>
    </message>
    <message>
        <source>
无法读取：%1</source>
        <translation>
Cannot be read: %1</translation>
    </message>
    <message>
        <source>
请安装 Debian 软件包 fluid-soundfont-gm（提供 FluidR3_GM.sf2），或用选项 --soundfont 文件 或环境变量 BRINDLET_SOUNDFONT 指定一个 .sf2 文件。</source>
        <translation>
Install the Debian package fluid-soundfont-gm (which provides FluidR3_GM.sf2), or name a .sf2 file with the option --soundfont FILE or the environment variable BRINDLET_SOUNDFONT.</translation>
    </message>
    <message>
        <source>（不是 SoundFont 文件）</source>
        <translation> (not a SoundFont file)</translation>
    </message>
    <message>
        <source>没有找到指定的音色库 %1，改用 %2。</source>
        <translation>The chosen SoundFont %1 was not found; playing %2 instead.</translation>
    </message>
    <message>
        <source>下列音色库无法读取，改用 %1：%2</source>
        <translation>These SoundFonts cannot be read; playing %1 instead:%2</translation>
    </message>
</context>
<context>
    <name>SynthDevice</name>
    <message>
        <source>无法打开</source>
        <translation>cannot be opened</translation>
    </message>
    <message>
        <source>没有设置音频驱动程序，所以没有声音。</source>
        <translation>No audio driver is set, so there is no sound.</translation>
    </message>
    <message>
        <source>无法打开声音输出，所以没有声音。
已尝试的音频驱动程序：%1
请检查声音服务器（PulseAudio 或 PipeWire）或声卡是否可用。</source>
        <translation>The sound output cannot be opened, so there is no sound.
Audio drivers tried: %1
Check that a sound server (PulseAudio or PipeWire) or a sound card is available.</translation>
    </message>
    <message>
        <source>声音：没有声音输出</source>
        <translation>Sound: no sound output</translation>
    </message>
    <message>
        <source>声音：%1，正在等待声音服务器</source>
        <translation>Sound: %1, waiting for the sound server</translation>
    </message>
    <message>
        <source>声音：%1，延迟目标 %2 毫秒%3</source>
        <translation>Sound: %1, latency target %2 ms%3</translation>
    </message>
    <message>
        <source>（自动）</source>
        <translation> (adaptive)</translation>
    </message>
    <message>
        <source>，实测 %1 毫秒</source>
        <translation>, measured %1 ms</translation>
    </message>
    <message>
        <source>，欠载 %1 次</source>
        <translation>, %1 underruns</translation>
    </message>
    <message>
        <source>，实时调度</source>
        <translation>, real-time scheduling</translation>
    </message>
    <message>
        <source>无法使用所选的音频驱动程序，已改用 %1。
%2</source>
        <translation>The chosen audio driver cannot be used; playing through %1 instead.
%2</translation>
    </message>
    <message>
        <source>Brindlet GM 合成器 (FluidSynth)</source>
        <translation>Brindlet GM synthesizer (FluidSynth)</translation>
    </message>
    <message>
        <source>，周期 %1 帧</source>
        <translation>, quantum %1 frames</translation>
    </message>
    <message>
        <source>，xrun %1 次</source>
        <translation>, %1 xruns</translation>
    </message>
    <message>
        <source>Brindlet GM 合成器</source>
        <translation>Brindlet GM synth</translation>
    </message>
    <message>
        <source>无法创建合成器，所以没有声音。</source>
        <translation>Cannot create the synthesizer, so there is no sound.</translation>
    </message>
</context>
<context>
    <name>TCommandLine</name>
    <message>
        <source>选项 %1 的取值无效：%2</source>
        <translation>the option %1 has a bad value: %2</translation>
    </message>
    <message>
        <source>虚拟钢琴：用电脑键盘和鼠标弹奏 General MIDI 音符。</source>
        <translation>A virtual piano: the computer keyboard and the mouse play General MIDI notes.</translation>
    </message>
    <message>
        <source>显示本帮助后退出。</source>
        <translation>Shows this help and ends.</translation>
    </message>
    <message>
        <source>显示程序的版本后退出。</source>
        <translation>Shows the program's version and ends.</translation>
    </message>
    <message>
        <source>内置合成器的音色库（SoundFont）。</source>
        <translation>The SoundFont of the built-in synthesizer.</translation>
    </message>
    <message>
        <source>依次尝试的音频输出：pipewire、pulseaudio、alsa、jack、oss、sdl2。</source>
        <translation>The audio outputs tried in order: pipewire, pulseaudio, alsa, jack, oss, sdl2.</translation>
    </message>
    <message>
        <source>不打开任何音频输出，声音不送往任何地方。</source>
        <translation>Plays into nothing: no audio output is opened.</translation>
    </message>
    <message>
        <source>不请求实时调度。</source>
        <translation>Does not ask for real-time scheduling.</translation>
    </message>
    <message>
        <source>在标准错误输出上报告延迟和欠载。</source>
        <translation>Tells the latency and the underruns on stderr.</translation>
    </message>
    <message>
        <source>窗口底边不显示输出电平条。</source>
        <translation>No output level bar along the window's bottom edge.</translation>
    </message>
    <message>
        <source>即使已有一个在运行，也再启动一个钢琴。</source>
        <translation>Starts another piano even when one runs.</translation>
    </message>
    <message>
        <source>多余的参数“%1”。</source>
        <translation>Unexpected argument '%1'.</translation>
    </message>
    <message>
        <source>本程序音频流的固定目标延迟，%1 到 %2 毫秒。</source>
        <translation>A fixed latency target for our stream, %1 to %2 ms.</translation>
    </message>
    <message>
        <source>FluidSynth 驱动每个周期的帧数，%1 到 %2。</source>
        <translation>Frames per period of FluidSynth's drivers, %1 to %2.</translation>
    </message>
    <message>
        <source>FluidSynth 驱动的周期数，%1 到 %2。</source>
        <translation>Periods of FluidSynth's drivers, %1 to %2.</translation>
    </message>
    <message>
        <source>采样率，%1 到 %2 赫兹。</source>
        <translation>The sample rate, %1 to %2 Hz.</translation>
    </message>
    <message>
        <source>合成器的增益，%1 到 %2。</source>
        <translation>The synthesizer's gain, %1 to %2.</translation>
    </message>
    <message>
        <source>启动时显示的键盘样式，1 到 6，与“键盘样式”菜单的编号相同。</source>
        <translation>The keyboard style shown at start, 1 to 6, numbered as in the Keyboard Style menu.</translation>
    </message>
    <message>
        <source>--keyboard-style 0 是以前从 0 数起的编号，按键盘1 打开；现在的编号与菜单相同，1 到 6。</source>
        <translation>--keyboard-style 0 is the old count from 0: opening Keyboard 1; the numbers now follow the menu, 1 to 6.</translation>
    </message>
</context>
<context>
    <name>TKeepControl</name>
    <message>
        <source>保存刚才弹的…</source>
        <translation>Save what was just played…</translation>
    </message>
    <message>
        <source>保存最近 10 分钟…</source>
        <translation>Save the last 10 minutes…</translation>
    </message>
</context>
<context>
    <name>TKeySet</name>
    <message>
        <source>手：</source>
        <translation>Hand:</translation>
    </message>
    <message>
        <source>左手</source>
        <translation>Left</translation>
    </message>
    <message>
        <source>右手</source>
        <translation>Right</translation>
    </message>
    <message>
        <source>选择即生效</source>
        <translation>Apply at once</translation>
    </message>
    <message>
        <source>勾选时，每个选择立即改动这个键；不勾选时，按“确定”才改动</source>
        <translation>Checked, each choice changes the key at once; unchecked, only OK changes it</translation>
    </message>
    <message>
        <source>通道：</source>
        <translation>Channel:</translation>
    </message>
    <message>
        <source>变音：</source>
        <translation>Accidental:</translation>
    </message>
    <message>
        <source>升 #</source>
        <translation>Sharp #</translation>
    </message>
    <message>
        <source>降 b</source>
        <translation>Flat b</translation>
    </message>
    <message>
        <source>八度点：</source>
        <translation>Dots:</translation>
    </message>
    <message>
        <source>音符：</source>
        <translation>Note:</translation>
    </message>
    <message>
        <source>配置行：</source>
        <translation>Line:</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>TMain</name>
    <message>
        <source>      此曲只应天上有，人间能得几回闻。</source>
        <translation>      Such music belongs in heaven; how often can it be heard on earth?</translation>
    </message>
    <message>
        <source>左音量：%d</source>
        <translation>Left volume: %d</translation>
    </message>
    <message>
        <source>右音量：%d</source>
        <translation>Right volume: %d</translation>
    </message>
    <message>
        <source>左手力度：%d</source>
        <translation>Left hand velocity: %d</translation>
    </message>
    <message>
        <source>右手力度：%d</source>
        <translation>Right hand velocity: %d</translation>
    </message>
    <message>
        <source>珑弦软件</source>
        <translation>Brindlet</translation>
    </message>
    <message>
        <source>珑弦软件（键盘只在本窗口有焦点时演奏）</source>
        <translation>Brindlet (keys play only while this window has the focus)</translation>
    </message>
    <message>
        <source>乐器</source>
        <translation>Instrument</translation>
    </message>
    <message>
        <source>音源插件&amp;</source>
        <translation>Plug-ins&amp;</translation>
    </message>
    <message>
        <source>打开音源</source>
        <translation>Open Sound Source</translation>
    </message>
    <message>
        <source>音源界面</source>
        <translation>Sound Source Window</translation>
    </message>
    <message>
        <source>&amp;曲调</source>
        <translation>&amp;Key</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>延音</source>
        <translation>Sustain</translation>
    </message>
    <message>
        <source>显示音名</source>
        <translation>Show Note Names</translation>
    </message>
    <message>
        <source>打开配置文件</source>
        <translation>Open Key Map File</translation>
    </message>
    <message>
        <source>在所有程序中监听键盘</source>
        <translation>Listen to the Keyboard in All Applications</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>键盘样式</source>
        <translation>Keyboard Style</translation>
    </message>
    <message>
        <source>键盘%1</source>
        <translation>Keyboard %1</translation>
    </message>
    <message>
        <source>乐器【%1】</source>
        <translation>Instrument [%1]</translation>
    </message>
    <message>
        <source>无法打开配置文件 %1：桌面没有可以打开文本文件的程序。</source>
        <translation>Cannot open the key map file %1: the desktop has no program set up to open text files.</translation>
    </message>
    <message>
        <source>关于 珑弦软件</source>
        <translation>About Brindlet</translation>
    </message>
    <message>
        <source>珑弦软件 %1</source>
        <translation>Brindlet %1</translation>
    </message>
    <message>
        <source>-钢琴</source>
        <translation>-Piano</translation>
    </message>
    <message>
        <source>平台钢琴 </source>
        <translation>Acoustic Grand Piano</translation>
    </message>
    <message>
        <source>亮音钢琴</source>
        <translation>Bright Acoustic Piano</translation>
    </message>
    <message>
        <source>电钢琴</source>
        <translation>Electric Grand Piano</translation>
    </message>
    <message>
        <source>酒吧钢琴</source>
        <translation>Honky-tonk Piano</translation>
    </message>
    <message>
        <source>电钢琴(柔和效果)</source>
        <translation>Electric Piano 1 (Rhodes)</translation>
    </message>
    <message>
        <source>电钢琴(合唱效果)</source>
        <translation>Electric Piano 2 (Chorused)</translation>
    </message>
    <message>
        <source>大键琴</source>
        <translation>Harpsichord</translation>
    </message>
    <message>
        <source>电翼琴</source>
        <translation>Clavinet</translation>
    </message>
    <message>
        <source>-敲击乐器</source>
        <translation>-Chromatic Percussion</translation>
    </message>
    <message>
        <source>钢片琴</source>
        <translation>Celesta</translation>
    </message>
    <message>
        <source>钟琴</source>
        <translation>Glockenspiel</translation>
    </message>
    <message>
        <source>音乐盒</source>
        <translation>Music Box</translation>
    </message>
    <message>
        <source>颤音琴</source>
        <translation>Vibraphone</translation>
    </message>
    <message>
        <source>马林巴琴</source>
        <translation>Marimba</translation>
    </message>
    <message>
        <source>木琴</source>
        <translation>Xylophone</translation>
    </message>
    <message>
        <source>管钟</source>
        <translation>Tubular Bells</translation>
    </message>
    <message>
        <source>洋琴</source>
        <translation>Dulcimer</translation>
    </message>
    <message>
        <source>-风琴</source>
        <translation>-Organ</translation>
    </message>
    <message>
        <source>音栓风琴</source>
        <translation>Drawbar Organ</translation>
    </message>
    <message>
        <source>敲击风琴</source>
        <translation>Percussive Organ</translation>
    </message>
    <message>
        <source>摇滚风琴</source>
        <translation>Rock Organ</translation>
    </message>
    <message>
        <source>教堂管风琴</source>
        <translation>Church Organ</translation>
    </message>
    <message>
        <source>簧风琴</source>
        <translation>Reed Organ</translation>
    </message>
    <message>
        <source>手风琴</source>
        <translation>Accordion</translation>
    </message>
    <message>
        <source>口琴</source>
        <translation>Harmonica</translation>
    </message>
    <message>
        <source>探戈手风琴</source>
        <translation>Tango Accordion</translation>
    </message>
    <message>
        <source>-吉他</source>
        <translation>-Guitar</translation>
    </message>
    <message>
        <source>木吉他(尼龙弦)</source>
        <translation>Acoustic Guitar (nylon)</translation>
    </message>
    <message>
        <source>木吉他(钢弦)</source>
        <translation>Acoustic Guitar (steel)</translation>
    </message>
    <message>
        <source>电吉他(爵士)</source>
        <translation>Electric Guitar (jazz)</translation>
    </message>
    <message>
        <source>电吉他(原音)</source>
        <translation>Electric Guitar (clean)</translation>
    </message>
    <message>
        <source>电吉他(闷音)</source>
        <translation>Electric Guitar (muted)</translation>
    </message>
    <message>
        <source>电吉他(破音)</source>
        <translation>Overdriven Guitar</translation>
    </message>
    <message>
        <source>电吉他(失真)</source>
        <translation>Distortion Guitar</translation>
    </message>
    <message>
        <source>吉他泛音</source>
        <translation>Guitar Harmonics</translation>
    </message>
    <message>
        <source>-贝斯</source>
        <translation>-Bass</translation>
    </message>
    <message>
        <source>民谣贝斯(声学贝斯)</source>
        <translation>Acoustic Bass</translation>
    </message>
    <message>
        <source>电贝斯(指奏)</source>
        <translation>Electric Bass (finger)</translation>
    </message>
    <message>
        <source>电贝斯(拨奏)</source>
        <translation>Electric Bass (pick)</translation>
    </message>
    <message>
        <source>无格贝斯</source>
        <translation>Fretless Bass</translation>
    </message>
    <message>
        <source>捶钩贝斯1</source>
        <translation>Slap Bass 1</translation>
    </message>
    <message>
        <source>捶钩贝斯2</source>
        <translation>Slap Bass 2</translation>
    </message>
    <message>
        <source>合成贝斯1</source>
        <translation>Synth Bass 1</translation>
    </message>
    <message>
        <source>合成贝斯2</source>
        <translation>Synth Bass 2</translation>
    </message>
    <message>
        <source>-弦乐器</source>
        <translation>-Strings</translation>
    </message>
    <message>
        <source>小提琴</source>
        <translation>Violin</translation>
    </message>
    <message>
        <source>中提琴</source>
        <translation>Viola</translation>
    </message>
    <message>
        <source>大提琴</source>
        <translation>Cello</translation>
    </message>
    <message>
        <source>低音大提琴</source>
        <translation>Contrabass</translation>
    </message>
    <message>
        <source>颤弓弦乐</source>
        <translation>Tremolo Strings</translation>
    </message>
    <message>
        <source>弹拨弦乐</source>
        <translation>Pizzicato Strings</translation>
    </message>
    <message>
        <source>竖琴</source>
        <translation>Orchestral Harp</translation>
    </message>
    <message>
        <source>定音鼓</source>
        <translation>Timpani</translation>
    </message>
    <message>
        <source>-合奏</source>
        <translation>-Ensemble</translation>
    </message>
    <message>
        <source>弦乐合奏1</source>
        <translation>String Ensemble 1</translation>
    </message>
    <message>
        <source>弦乐合奏2</source>
        <translation>String Ensemble 2</translation>
    </message>
    <message>
        <source>合成弦乐1</source>
        <translation>Synth Strings 1</translation>
    </message>
    <message>
        <source>合成弦乐2</source>
        <translation>Synth Strings 2</translation>
    </message>
    <message>
        <source>人声【啊】</source>
        <translation>Choir Aahs</translation>
    </message>
    <message>
        <source>人声【嘟】</source>
        <translation>Voice Oohs</translation>
    </message>
    <message>
        <source>合成人声</source>
        <translation>Synth Voice</translation>
    </message>
    <message>
        <source>交响打击乐</source>
        <translation>Orchestra Hit</translation>
    </message>
    <message>
        <source>-铜管乐器</source>
        <translation>-Brass</translation>
    </message>
    <message>
        <source>小号</source>
        <translation>Trumpet</translation>
    </message>
    <message>
        <source>长号</source>
        <translation>Trombone</translation>
    </message>
    <message>
        <source>大号(吐巴号、低音号)</source>
        <translation>Tuba</translation>
    </message>
    <message>
        <source>闷音小号</source>
        <translation>Muted Trumpet</translation>
    </message>
    <message>
        <source>法国号(圆号)</source>
        <translation>French Horn</translation>
    </message>
    <message>
        <source>铜管乐</source>
        <translation>Brass Section</translation>
    </message>
    <message>
        <source>合成铜管1</source>
        <translation>Synth Brass 1</translation>
    </message>
    <message>
        <source>合成铜管2</source>
        <translation>Synth Brass 2</translation>
    </message>
    <message>
        <source>-簧乐器</source>
        <translation>-Reed</translation>
    </message>
    <message>
        <source>高音萨克斯风</source>
        <translation>Soprano Sax</translation>
    </message>
    <message>
        <source>中音萨克斯风</source>
        <translation>Alto Sax</translation>
    </message>
    <message>
        <source>次中音萨克斯风</source>
        <translation>Tenor Sax</translation>
    </message>
    <message>
        <source>上低音萨克斯风</source>
        <translation>Baritone Sax</translation>
    </message>
    <message>
        <source>双簧管</source>
        <translation>Oboe</translation>
    </message>
    <message>
        <source>英国管</source>
        <translation>English Horn</translation>
    </message>
    <message>
        <source>低音管(巴颂管)</source>
        <translation>Bassoon</translation>
    </message>
    <message>
        <source>单簧管(黑管、竖笛)</source>
        <translation>Clarinet</translation>
    </message>
    <message>
        <source>-吹管乐器</source>
        <translation>-Pipe</translation>
    </message>
    <message>
        <source>短笛</source>
        <translation>Piccolo</translation>
    </message>
    <message>
        <source>长笛</source>
        <translation>Flute</translation>
    </message>
    <message>
        <source>直笛</source>
        <translation>Recorder</translation>
    </message>
    <message>
        <source>排笛</source>
        <translation>Pan Flute</translation>
    </message>
    <message>
        <source>瓶笛</source>
        <translation>Blown Bottle</translation>
    </message>
    <message>
        <source>尺八 &lt;日本&gt;</source>
        <translation>Shakuhachi</translation>
    </message>
    <message>
        <source>哨子</source>
        <translation>Whistle</translation>
    </message>
    <message>
        <source>陶笛</source>
        <translation>Ocarina</translation>
    </message>
    <message>
        <source>-合成音主旋律</source>
        <translation>-Synth Lead</translation>
    </message>
    <message>
        <source>方波</source>
        <translation>Lead 1 (square)</translation>
    </message>
    <message>
        <source>锯齿波</source>
        <translation>Lead 2 (sawtooth)</translation>
    </message>
    <message>
        <source>汽笛风琴</source>
        <translation>Lead 3 (calliope)</translation>
    </message>
    <message>
        <source>合成吹管</source>
        <translation>Lead 4 (chiff)</translation>
    </message>
    <message>
        <source>合成电吉他</source>
        <translation>Lead 5 (charang)</translation>
    </message>
    <message>
        <source>人声键盘</source>
        <translation>Lead 6 (voice)</translation>
    </message>
    <message>
        <source>五度音</source>
        <translation>Lead 7 (fifths)</translation>
    </message>
    <message>
        <source>贝斯吉他合奏</source>
        <translation>Lead 8 (bass + lead)</translation>
    </message>
    <message>
        <source>-合成音和弦衬底</source>
        <translation>-Synth Pad</translation>
    </message>
    <message>
        <source>新世纪</source>
        <translation>Pad 1 (new age)</translation>
    </message>
    <message>
        <source>温暖</source>
        <translation>Pad 2 (warm)</translation>
    </message>
    <message>
        <source>多重合音</source>
        <translation>Pad 3 (polysynth)</translation>
    </message>
    <message>
        <source>人声合唱</source>
        <translation>Pad 4 (choir)</translation>
    </message>
    <message>
        <source>玻璃</source>
        <translation>Pad 5 (bowed glass)</translation>
    </message>
    <message>
        <source>金属</source>
        <translation>Pad 6 (metallic)</translation>
    </message>
    <message>
        <source>光华</source>
        <translation>Pad 7 (halo)</translation>
    </message>
    <message>
        <source>扫掠</source>
        <translation>Pad 8 (sweep)</translation>
    </message>
    <message>
        <source>-合成音效果</source>
        <translation>-Synth Effects</translation>
    </message>
    <message>
        <source>雨声</source>
        <translation>FX 1 (rain)</translation>
    </message>
    <message>
        <source>音轨(电影音效)</source>
        <translation>FX 2 (soundtrack)</translation>
    </message>
    <message>
        <source>水晶</source>
        <translation>FX 3 (crystal)</translation>
    </message>
    <message>
        <source>气氛</source>
        <translation>FX 4 (atmosphere)</translation>
    </message>
    <message>
        <source>明亮</source>
        <translation>FX 5 (brightness)</translation>
    </message>
    <message>
        <source>魅影</source>
        <translation>FX 6 (goblins)</translation>
    </message>
    <message>
        <source>回音</source>
        <translation>FX 7 (echoes)</translation>
    </message>
    <message>
        <source>科幻</source>
        <translation>FX 8 (sci-fi)</translation>
    </message>
    <message>
        <source>-民族乐器</source>
        <translation>-Ethnic</translation>
    </message>
    <message>
        <source>西塔琴</source>
        <translation>Sitar</translation>
    </message>
    <message>
        <source>五弦琴(斑鸠琴)</source>
        <translation>Banjo</translation>
    </message>
    <message>
        <source>三味线 &lt;日本&gt;</source>
        <translation>Shamisen</translation>
    </message>
    <message>
        <source>十三弦琴(古筝) &lt;日本&gt;</source>
        <translation>Koto</translation>
    </message>
    <message>
        <source>卡林巴铁片琴</source>
        <translation>Kalimba</translation>
    </message>
    <message>
        <source>苏格兰风笛</source>
        <translation>Bagpipe</translation>
    </message>
    <message>
        <source>古提琴</source>
        <translation>Fiddle</translation>
    </message>
    <message>
        <source>兽笛(唢呐、山奈)</source>
        <translation>Shanai</translation>
    </message>
    <message>
        <source>-打击乐器</source>
        <translation>-Percussive</translation>
    </message>
    <message>
        <source>铃铛(叮当铃)</source>
        <translation>Tinkle Bell</translation>
    </message>
    <message>
        <source>拉丁打铃(阿哥哥鼓)</source>
        <translation>Agogo</translation>
    </message>
    <message>
        <source>钢鼓</source>
        <translation>Steel Drums</translation>
    </message>
    <message>
        <source>木鱼</source>
        <translation>Woodblock</translation>
    </message>
    <message>
        <source>太鼓</source>
        <translation>Taiko Drum</translation>
    </message>
    <message>
        <source>定音筒鼓</source>
        <translation>Melodic Tom</translation>
    </message>
    <message>
        <source>合成鼓</source>
        <translation>Synth Drum</translation>
    </message>
    <message>
        <source>逆转钹声</source>
        <translation>Reverse Cymbal</translation>
    </message>
    <message>
        <source>-特殊音效</source>
        <translation>-Sound Effects</translation>
    </message>
    <message>
        <source>吉他滑弦杂音</source>
        <translation>Guitar Fret Noise</translation>
    </message>
    <message>
        <source>呼吸杂</source>
        <translation>Breath Noise</translation>
    </message>
    <message>
        <source>海岸</source>
        <translation>Seashore</translation>
    </message>
    <message>
        <source>鸟鸣</source>
        <translation>Bird Tweet</translation>
    </message>
    <message>
        <source>电话铃声</source>
        <translation>Telephone Ring</translation>
    </message>
    <message>
        <source>直升机</source>
        <translation>Helicopter</translation>
    </message>
    <message>
        <source>拍手</source>
        <translation>Applause</translation>
    </message>
    <message>
        <source>枪声</source>
        <translation>Gunshot</translation>
    </message>
    <message>
        <source>珑弦软件（键盘只在 X11 程序中演奏）</source>
        <translation>Brindlet (keys play only in X11 applications)</translation>
    </message>
    <message>
        <source>要在所有程序中演奏，请运行 sudo usermod -aG input &quot;$USER&quot;，然后重新登录。</source>
        <translation>To play from every application, run sudo usermod -aG input "$USER", then log in again.</translation>
    </message>
    <message>
        <source>在 Wayland 会话中只听得到 X11 程序里的按键。</source>
        <translation>In a Wayland session only keys typed into X11 applications are heard.</translation>
    </message>
    <message>
        <source>这个桌面不让本程序读取其他程序的按键，键盘只在本窗口有焦点时演奏。</source>
        <translation>This desktop does not let the program read other applications' keys: keys play only while this window has the focus.</translation>
    </message>
    <message>
        <source>关闭后不读取在其他程序中输入的键，键盘只在本窗口有焦点时演奏。</source>
        <translation>Off: keys typed into other applications are not read; keys play only while this window has the focus.</translation>
    </message>
    <message>
        <source>屏幕锁定、会话不在前台或别的程序独占键盘（如密码框）时，不听任何按键。</source>
        <translation>No key is heard while the screen is locked, the session is not in the foreground, or another program holds the keyboard (a password prompt).</translation>
    </message>
    <message>
        <source>无法读取键盘设备（/dev/input），在其他程序中输入的键可能听不到。</source>
        <translation>Cannot read the keyboard devices (/dev/input): keys typed into other applications may not be heard.</translation>
    </message>
    <message>
        <source>左音量</source>
        <translation>Left volume</translation>
    </message>
    <message>
        <source>右音量</source>
        <translation>Right volume</translation>
    </message>
    <message>
        <source>左手力度</source>
        <translation>Left hand velocity</translation>
    </message>
    <message>
        <source>右手力度</source>
        <translation>Right hand velocity</translation>
    </message>
    <message>
        <source>输出电平</source>
        <translation>Output level</translation>
    </message>
    <message>
        <source>%1, 延音踏板</source>
        <translation>%1, sustain pedal</translation>
    </message>
</context>
<context>
    <name>TMetronome</name>
    <message>
        <source>节拍器</source>
        <translation>Metronome</translation>
    </message>
    <message>
        <source>节拍器速度…</source>
        <translation>Metronome tempo…</translation>
    </message>
    <message>
        <source>拍号</source>
        <translation>Time signature</translation>
    </message>
    <message>
        <source>节拍器速度（%1）…</source>
        <translation>Metronome tempo (%1)…</translation>
    </message>
</context>
<context>
    <name>TSoundSourceDialog</name>
    <message>
        <source>打开音源</source>
        <translation>Open Sound Source</translation>
    </message>
    <message>
        <source>输出设备：</source>
        <translation>Output device:</translation>
    </message>
    <message>
        <source>浏览…</source>
        <translation>Browse…</translation>
    </message>
    <message>
        <source>音色库（SoundFont）：</source>
        <translation>SoundFont:</translation>
    </message>
    <message>
        <source>音频驱动：</source>
        <translation>Audio driver:</translation>
    </message>
    <message>
        <source> 毫秒</source>
        <translation> ms</translation>
    </message>
    <message>
        <source>自动</source>
        <translation>adaptive</translation>
    </message>
    <message>
        <source>延迟：</source>
        <translation>Latency:</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>应用</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>选择音色库</source>
        <translation>Choose a SoundFont</translation>
    </message>
    <message>
        <source>SoundFont 音色库 (*.sf2 *.sf3 *.dls);;所有文件 (*)</source>
        <translation>SoundFonts (*.sf2 *.sf3 *.dls);;All files (*)</translation>
    </message>
    <message>
        <source>找不到音色库文件：%1</source>
        <translation>The SoundFont file cannot be found: %1</translation>
    </message>
    <message>
        <source>自动（PipeWire，其次 PulseAudio、ALSA）</source>
        <translation>Automatic (PipeWire, then PulseAudio, ALSA)</translation>
    </message>
</context>
<context>
    <name>TSoundStatusDialog</name>
    <message>
        <source>音源界面</source>
        <translation>Sound Source Window</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>输出设备：%1（设备 %2）</source>
        <translation>Output device: %1 (device %2)</translation>
    </message>
    <message>
        <source>内置合成器未在使用。</source>
        <translation>The built-in synthesizer is not in use.</translation>
    </message>
    <message>
        <source>输出设备：内置合成器（设备 0）</source>
        <translation>Output device: built-in synthesizer (device 0)</translation>
    </message>
    <message>
        <source>音色库：%1</source>
        <translation>SoundFont: %1</translation>
    </message>
    <message>
        <source>（没有载入）</source>
        <translation>(none loaded)</translation>
    </message>
    <message>
        <source>音频驱动：%1</source>
        <translation>Audio driver: %1</translation>
    </message>
    <message>
        <source>（没有声音输出）</source>
        <translation>(no sound output)</translation>
    </message>
    <message>
        <source>%1（正在等待声音服务器）</source>
        <translation>%1 (waiting for the sound server)</translation>
    </message>
    <message>
        <source>采样率：%1 Hz</source>
        <translation>Sample rate: %1 Hz</translation>
    </message>
    <message>
        <source>采样率：%1 Hz（合成器 %2 Hz）</source>
        <translation>Sample rate: %1 Hz (synthesizer %2 Hz)</translation>
    </message>
    <message>
        <source>目标延迟：%1 毫秒%2</source>
        <translation>Latency target: %1 ms%2</translation>
    </message>
    <message>
        <source>（自动）</source>
        <translation> (adaptive)</translation>
    </message>
    <message>
        <source>实测延迟：%1</source>
        <translation>Measured latency: %1</translation>
    </message>
    <message>
        <source>%1 毫秒</source>
        <translation>%1 ms</translation>
    </message>
    <message>
        <source>未知</source>
        <translation>unknown</translation>
    </message>
    <message>
        <source>欠载次数（自打开以来）：%1</source>
        <translation>Underruns since the output opened: %1</translation>
    </message>
    <message>
        <source>处理周期（quantum）：%1 帧（%2 毫秒）</source>
        <translation>Graph quantum: %1 frames (%2 ms)</translation>
    </message>
    <message>
        <source>xrun 次数（自打开以来）：%1</source>
        <translation>Xruns since the output opened: %1</translation>
    </message>
</context>
<context>
    <name>TTakeControl</name>
    <message>
        <source>录音</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>开始录音</source>
        <translation>Start recording</translation>
    </message>
    <message>
        <source>停止录音</source>
        <translation>Stop recording</translation>
    </message>
    <message>
        <source>录音另存为…</source>
        <translation>Save recording as…</translation>
    </message>
    <message>
        <source>播放 MIDI 文件…</source>
        <translation>Play a MIDI file…</translation>
    </message>
    <message>
        <source>停止播放</source>
        <translation>Stop playing</translation>
    </message>
    <message>
        <source>● 录音 %1</source>
        <translation>● Recording %1</translation>
    </message>
    <message>
        <source>正在保存录音…</source>
        <translation>Saving the recording…</translation>
    </message>
    <message>
        <source>▶ 播放 %1</source>
        <translation>▶ Playing %1</translation>
    </message>
    <message>
        <source>录音未保存 %1</source>
        <translation>Recording not saved %1</translation>
    </message>
    <message>
        <source>录音另存为</source>
        <translation>Save recording as</translation>
    </message>
    <message>
        <source>MIDI 文件 (*.mid *.midi)</source>
        <translation>MIDI files (*.mid *.midi)</translation>
    </message>
    <message>
        <source>录音没有保存：%1
录音还在，可以再存一次。</source>
        <translation>The recording was not saved: %1
It is still here; you can save it again.</translation>
    </message>
    <message>
        <source>这段录音（%1）还没有保存。</source>
        <translation>This recording (%1) has not been saved.</translation>
    </message>
    <message>
        <source>保存…</source>
        <translation>Save…</translation>
    </message>
    <message>
        <source>不保存</source>
        <translation>Don't save</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>恢复并保存…</source>
        <translation>Recover and save…</translation>
    </message>
    <message>
        <source>丢弃</source>
        <translation>Discard</translation>
    </message>
    <message>
        <source>以后再说</source>
        <translation>Later</translation>
    </message>
    <message>
        <source>播放 MIDI 文件</source>
        <translation>Play a MIDI file</translation>
    </message>
    <message>
        <source>MIDI 文件 (*.mid *.midi *.kar)</source>
        <translation>MIDI files (*.mid *.midi *.kar)</translation>
    </message>
    <message>
        <source>所有文件 (*)</source>
        <translation>All files (*)</translation>
    </message>
    <message>
        <source>无法播放 %1：%2</source>
        <translation>Cannot play %1: %2</translation>
    </message>
    <message>
        <source>播放器没有启动</source>
        <translation>the player did not start</translation>
    </message>
    <message>
        <source>正在打开 %1…</source>
        <translation>Opening %1…</translation>
    </message>
    <message>
        <source>内存不足</source>
        <translation>not enough memory</translation>
    </message>
    <message>
        <source>打击乐</source>
        <translation>Percussion</translation>
    </message>
    <message>
        <source>有 %1 个事件没有录下：录音来不及收下它们。</source>
        <translation>%1 events were not recorded: the recording could not keep up with them.</translation>
    </message>
    <message>
        <source>录音没有保存：%1
录音还在，下次启动时会再次提供。</source>
        <translation>The recording was not saved: %1
It is kept and will be offered again at the next start.</translation>
    </message>
    <message numerus="yes">
        <source>上次的录音没有保存（%1，%n 个音，录于 %2）。要恢复它吗？</source>
        <translation>
            <numerusform>An earlier recording was not saved (%1, %n note, recorded %2). Recover it?</numerusform>
            <numerusform>An earlier recording was not saved (%1, %n notes, recorded %2). Recover it?</numerusform>
        </translation>
    </message>
    <message>
        <source>试听</source>
        <translation>Listen</translation>
    </message>
    <message>
        <source>● 预备 %1</source>
        <translation>● Count-in %1</translation>
    </message>
    <message>
        <source>未保存的录音</source>
        <translation>unsaved recording</translation>
    </message>
</context>
<context>
    <name>TTempoDialog</name>
    <message>
        <source>节拍器速度</source>
        <translation>Metronome tempo</translation>
    </message>
    <message>
        <source> 拍/分钟</source>
        <translation> beats/min</translation>
    </message>
    <message>
        <source>敲击</source>
        <translation>Tap</translation>
    </message>
    <message>
        <source>速度：</source>
        <translation>Tempo:</translation>
    </message>
    <message>
        <source>在“敲击”上按任意键或点击，按节拍敲几下。</source>
        <translation>Press any key on “Tap”, or click it, a few times in time.</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>TakeRecorder</name>
    <message>
        <source>磁盘已满</source>
        <translation>the disk is full</translation>
    </message>
    <message>
        <source>超出了磁盘配额</source>
        <translation>the disk quota is used up</translation>
    </message>
    <message>
        <source>超出了文件大小的限制</source>
        <translation>the file size limit is reached</translation>
    </message>
    <message>
        <source>没有写入的权限</source>
        <translation>no permission to write</translation>
    </message>
    <message>
        <source>文件系统是只读的</source>
        <translation>the file system is read-only</translation>
    </message>
    <message>
        <source>文件夹不存在</source>
        <translation>the folder does not exist</translation>
    </message>
    <message>
        <source>路径中有一项不是文件夹</source>
        <translation>a part of the path is not a folder</translation>
    </message>
    <message>
        <source>这是一个文件夹</source>
        <translation>it is a folder</translation>
    </message>
    <message>
        <source>磁盘读写出错</source>
        <translation>a disk input/output error</translation>
    </message>
    <message>
        <source>系统错误 %1（%2）</source>
        <translation>system error %1 (%2)</translation>
    </message>
    <message>
        <source>录音的恢复文件 %1 写不进去：%2</source>
        <translation>The recording's recovery file %1 cannot be written: %2</translation>
    </message>
    <message>
        <source>无法保存录音文件 %1：%2</source>
        <translation>Cannot save the recording as %1: %2</translation>
    </message>
    <message>
        <source>内存不足</source>
        <translation>not enough memory</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>珑弦软件已在这个桌面上运行，已把它的窗口带到前面。要再开一个，请加选项 --new-instance。</source>
        <translation>Brindlet is already running on this desktop; its window has been brought to the front. To open another one, add the option --new-instance.</translation>
    </message>
    <message>
        <source>详见 brindlet --help</source>
        <translation>see brindlet --help</translation>
    </message>
</context>
</TS>
