/*
 * Holds the rows of the instrument and key menus as parallel or position-coded constants, so the
 * order of the entries is their meaning. Each instrument family takes nine slots, a heading and
 * eight programs, which puts headings at multiples of 9 and program p (from 0) at p + p / 8 + 1:
 * program 0 is at 1, program 8 at 10 and program 127 at 143. The strings are marked for
 * translation but stored untranslated, and the exact text, spaces included, is the lookup key, so
 * an edited name loses its translation until the catalogue follows. Including the header also
 * gives these const arrays external linkage.
 */
#include "app/uMenuTables.h"

#include <QtGlobal>

// The names are translated where the menu shows them (context TMain).
// clang-format off
const char* const InstrumentNames[InstrumentNamesCount] = {
    QT_TRANSLATE_NOOP("TMain", "-钢琴"), QT_TRANSLATE_NOOP("TMain", "平台钢琴 "), QT_TRANSLATE_NOOP("TMain", "亮音钢琴"), QT_TRANSLATE_NOOP("TMain", "电钢琴"), QT_TRANSLATE_NOOP("TMain", "酒吧钢琴"), QT_TRANSLATE_NOOP("TMain", "电钢琴(柔和效果)"), QT_TRANSLATE_NOOP("TMain", "电钢琴(合唱效果)"), QT_TRANSLATE_NOOP("TMain", "大键琴"), QT_TRANSLATE_NOOP("TMain", "电翼琴"),
    QT_TRANSLATE_NOOP("TMain", "-敲击乐器"), QT_TRANSLATE_NOOP("TMain", "钢片琴"), QT_TRANSLATE_NOOP("TMain", "钟琴"), QT_TRANSLATE_NOOP("TMain", "音乐盒"), QT_TRANSLATE_NOOP("TMain", "颤音琴"), QT_TRANSLATE_NOOP("TMain", "马林巴琴"), QT_TRANSLATE_NOOP("TMain", "木琴"), QT_TRANSLATE_NOOP("TMain", "管钟"), QT_TRANSLATE_NOOP("TMain", "洋琴"),
    QT_TRANSLATE_NOOP("TMain", "-风琴"), QT_TRANSLATE_NOOP("TMain", "音栓风琴"), QT_TRANSLATE_NOOP("TMain", "敲击风琴"), QT_TRANSLATE_NOOP("TMain", "摇滚风琴"), QT_TRANSLATE_NOOP("TMain", "教堂管风琴"), QT_TRANSLATE_NOOP("TMain", "簧风琴"), QT_TRANSLATE_NOOP("TMain", "手风琴"), QT_TRANSLATE_NOOP("TMain", "口琴"), QT_TRANSLATE_NOOP("TMain", "探戈手风琴"),
    QT_TRANSLATE_NOOP("TMain", "-吉他"), QT_TRANSLATE_NOOP("TMain", "木吉他(尼龙弦)"), QT_TRANSLATE_NOOP("TMain", "木吉他(钢弦)"), QT_TRANSLATE_NOOP("TMain", "电吉他(爵士)"), QT_TRANSLATE_NOOP("TMain", "电吉他(原音)"), QT_TRANSLATE_NOOP("TMain", "电吉他(闷音)"), QT_TRANSLATE_NOOP("TMain", "电吉他(破音)"),
    QT_TRANSLATE_NOOP("TMain", "电吉他(失真)"), QT_TRANSLATE_NOOP("TMain", "吉他泛音"),
    QT_TRANSLATE_NOOP("TMain", "-贝斯"), QT_TRANSLATE_NOOP("TMain", "民谣贝斯(声学贝斯)"), QT_TRANSLATE_NOOP("TMain", "电贝斯(指奏)"), QT_TRANSLATE_NOOP("TMain", "电贝斯(拨奏)"), QT_TRANSLATE_NOOP("TMain", "无格贝斯"), QT_TRANSLATE_NOOP("TMain", "捶钩贝斯1"), QT_TRANSLATE_NOOP("TMain", "捶钩贝斯2"), QT_TRANSLATE_NOOP("TMain", "合成贝斯1"),
    QT_TRANSLATE_NOOP("TMain", "合成贝斯2"),
    QT_TRANSLATE_NOOP("TMain", "-弦乐器"), QT_TRANSLATE_NOOP("TMain", "小提琴"), QT_TRANSLATE_NOOP("TMain", "中提琴"), QT_TRANSLATE_NOOP("TMain", "大提琴"), QT_TRANSLATE_NOOP("TMain", "低音大提琴"), QT_TRANSLATE_NOOP("TMain", "颤弓弦乐"), QT_TRANSLATE_NOOP("TMain", "弹拨弦乐"), QT_TRANSLATE_NOOP("TMain", "竖琴"), QT_TRANSLATE_NOOP("TMain", "定音鼓"),
    QT_TRANSLATE_NOOP("TMain", "-合奏"), QT_TRANSLATE_NOOP("TMain", "弦乐合奏1"), QT_TRANSLATE_NOOP("TMain", "弦乐合奏2"), QT_TRANSLATE_NOOP("TMain", "合成弦乐1"), QT_TRANSLATE_NOOP("TMain", "合成弦乐2"), QT_TRANSLATE_NOOP("TMain", "人声【啊】"), QT_TRANSLATE_NOOP("TMain", "人声【嘟】"), QT_TRANSLATE_NOOP("TMain", "合成人声"), QT_TRANSLATE_NOOP("TMain", "交响打击乐"),
    QT_TRANSLATE_NOOP("TMain", "-铜管乐器"), QT_TRANSLATE_NOOP("TMain", "小号"), QT_TRANSLATE_NOOP("TMain", "长号"), QT_TRANSLATE_NOOP("TMain", "大号(吐巴号、低音号)"), QT_TRANSLATE_NOOP("TMain", "闷音小号"), QT_TRANSLATE_NOOP("TMain", "法国号(圆号)"), QT_TRANSLATE_NOOP("TMain", "铜管乐"), QT_TRANSLATE_NOOP("TMain", "合成铜管1"), QT_TRANSLATE_NOOP("TMain", "合成铜管2"),
    QT_TRANSLATE_NOOP("TMain", "-簧乐器"), QT_TRANSLATE_NOOP("TMain", "高音萨克斯风"), QT_TRANSLATE_NOOP("TMain", "中音萨克斯风"), QT_TRANSLATE_NOOP("TMain", "次中音萨克斯风"), QT_TRANSLATE_NOOP("TMain", "上低音萨克斯风"), QT_TRANSLATE_NOOP("TMain", "双簧管"), QT_TRANSLATE_NOOP("TMain", "英国管"), QT_TRANSLATE_NOOP("TMain", "低音管(巴颂管)"),
    QT_TRANSLATE_NOOP("TMain", "单簧管(黑管、竖笛)"),
    QT_TRANSLATE_NOOP("TMain", "-吹管乐器"), QT_TRANSLATE_NOOP("TMain", "短笛"), QT_TRANSLATE_NOOP("TMain", "长笛"), QT_TRANSLATE_NOOP("TMain", "直笛"), QT_TRANSLATE_NOOP("TMain", "排笛"), QT_TRANSLATE_NOOP("TMain", "瓶笛"), QT_TRANSLATE_NOOP("TMain", "尺八 <日本>"), QT_TRANSLATE_NOOP("TMain", "哨子"), QT_TRANSLATE_NOOP("TMain", "陶笛"),
    QT_TRANSLATE_NOOP("TMain", "-合成音主旋律"), QT_TRANSLATE_NOOP("TMain", "方波"), QT_TRANSLATE_NOOP("TMain", "锯齿波"), QT_TRANSLATE_NOOP("TMain", "汽笛风琴"), QT_TRANSLATE_NOOP("TMain", "合成吹管"), QT_TRANSLATE_NOOP("TMain", "合成电吉他"), QT_TRANSLATE_NOOP("TMain", "人声键盘"), QT_TRANSLATE_NOOP("TMain", "五度音"), QT_TRANSLATE_NOOP("TMain", "贝斯吉他合奏"),
    QT_TRANSLATE_NOOP("TMain", "-合成音和弦衬底"), QT_TRANSLATE_NOOP("TMain", "新世纪"), QT_TRANSLATE_NOOP("TMain", "温暖"), QT_TRANSLATE_NOOP("TMain", "多重合音"), QT_TRANSLATE_NOOP("TMain", "人声合唱"), QT_TRANSLATE_NOOP("TMain", "玻璃"), QT_TRANSLATE_NOOP("TMain", "金属"), QT_TRANSLATE_NOOP("TMain", "光华"), QT_TRANSLATE_NOOP("TMain", "扫掠"),
    QT_TRANSLATE_NOOP("TMain", "-合成音效果"), QT_TRANSLATE_NOOP("TMain", "雨声"), QT_TRANSLATE_NOOP("TMain", "音轨(电影音效)"), QT_TRANSLATE_NOOP("TMain", "水晶"), QT_TRANSLATE_NOOP("TMain", "气氛"), QT_TRANSLATE_NOOP("TMain", "明亮"), QT_TRANSLATE_NOOP("TMain", "魅影"), QT_TRANSLATE_NOOP("TMain", "回音"), QT_TRANSLATE_NOOP("TMain", "科幻"),
    QT_TRANSLATE_NOOP("TMain", "-民族乐器"), QT_TRANSLATE_NOOP("TMain", "西塔琴"), QT_TRANSLATE_NOOP("TMain", "五弦琴(斑鸠琴)"), QT_TRANSLATE_NOOP("TMain", "三味线 <日本>"), QT_TRANSLATE_NOOP("TMain", "十三弦琴(古筝) <日本>"), QT_TRANSLATE_NOOP("TMain", "卡林巴铁片琴"), QT_TRANSLATE_NOOP("TMain", "苏格兰风笛"),
    QT_TRANSLATE_NOOP("TMain", "古提琴"), QT_TRANSLATE_NOOP("TMain", "兽笛(唢呐、山奈)"),
    QT_TRANSLATE_NOOP("TMain", "-打击乐器"), QT_TRANSLATE_NOOP("TMain", "铃铛(叮当铃)"), QT_TRANSLATE_NOOP("TMain", "拉丁打铃(阿哥哥鼓)"), QT_TRANSLATE_NOOP("TMain", "钢鼓"), QT_TRANSLATE_NOOP("TMain", "木鱼"), QT_TRANSLATE_NOOP("TMain", "太鼓"), QT_TRANSLATE_NOOP("TMain", "定音筒鼓"), QT_TRANSLATE_NOOP("TMain", "合成鼓"), QT_TRANSLATE_NOOP("TMain", "逆转钹声"),
    QT_TRANSLATE_NOOP("TMain", "-特殊音效"), QT_TRANSLATE_NOOP("TMain", "吉他滑弦杂音"), QT_TRANSLATE_NOOP("TMain", "呼吸杂"), QT_TRANSLATE_NOOP("TMain", "海岸"), QT_TRANSLATE_NOOP("TMain", "鸟鸣"), QT_TRANSLATE_NOOP("TMain", "电话铃声"), QT_TRANSLATE_NOOP("TMain", "直升机"), QT_TRANSLATE_NOOP("TMain", "拍手"), QT_TRANSLATE_NOOP("TMain", "枪声"),
};
// clang-format on

const char* const GamutNames[GamutCount] = {"C",      "C#(bD)", "D",      "D#(bE)", "E",      "F",
                                            "F#(bG)", "G",      "G#(bA)", "A",      "A#(bB)", "B"};

// Semitones for the row at the same index in GamutNames, so the two arrays must be reordered
// together. Rows 0 to 7 go up by their own index, and from row 8 on the shift is the index minus
// 12, which reaches the same note name an octave lower: G is +7, but G#(bA) is 8 - 12 = -4 and B
// is 11 - 12 = -1. This keeps the shifts between -4 and +7 instead of letting them climb to +11.
// The element type has to stay signed for the negative rows.
const std::int8_t GamutShifts[GamutCount] = {0, 1, 2, 3, 4, 5, 6, 7, -4, -3, -2, -1};
