/*
 * Text helpers for a chat: message previews, finding and inserting mentions, index letters for
 * names, and locating emoji. insertMention writes the form that parseAt looks for, an @ directly
 * followed by the name. Cursors and run offsets count UTF-16 units, while the letter lookup and
 * the emoji test work on whole code points, so a character stored as a surrogate pair is judged as
 * one.
 */
#include "src/util/text_util.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>

#include "src/util/util_text.h"

namespace kesh {

namespace {

// Initial letters of common Chinese characters; later rows overwrite earlier ones.
const std::pair<char, const char*> kLetterTable[] = {
    {'A', "阿啊哀爱安岸昂奥澳傲"},
    {'B', "巴八白百柏班包宝保鲍北贝本毕边卞别冰丙秉波伯博卜步布板宾彬斌滨标彪"},
    {'C', "才蔡曹岑柴常昌长畅超车陈晨成程承诚池迟崇楚储褚春淳慈从崔翠聪村存"},
    {'D', "达大代戴丹单道邓狄丁定东董杜段端敦多朵德登迪典殿蝶冬栋豆都"},
    {'E', "鄂恩尔二娥"},
    {'F', "法樊范方房费丰封冯凤符福傅富付芳菲飞斐芬峰锋"},
    {'G', "甘高葛耿龚宫巩贡古谷顾关管广桂郭国果光贵刚钢歌格功恭"},
    {'H', "哈海韩杭郝何和贺赫衡弘洪侯后胡花华怀桓黄惠霍浩昊皓虹鸿宏辉慧"},
    {'J', "姬吉纪季济冀贾简江姜蒋焦金晋靳井景敬静九鞠居巨菊娟军君俊骏杰洁佳嘉家建剑健娇杰锦"},
    {'K', "卡开凯康柯可克孔寇库匡况魁坤昆阔"},
    {'L', "拉来赖兰蓝郎朗劳老乐雷冷黎李理力历厉立利连廉练梁林凌刘柳龙隆娄卢鲁陆路吕栾罗骆洛丽莉玲琳磊亮丽莲楼"},
    {'M', "马麦满毛茅梅蒙孟米苗闵明莫牟穆慕木敏美梦妙铭"},
    {'N', "那纳南倪宁牛钮农聂宁娜妮楠念"},
    {'O', "欧区鸥偶"},
    {'P', "潘庞裴彭皮平蒲浦朴濮攀佩鹏萍"},
    {'Q', "戚漆齐祁钱强乔谯秦邱丘秋裘屈瞿曲全权阙琪琦倩青清晴庆琴芹"},
    {'R', "冉饶任荣容阮瑞芮润若然仁蓉"},
    {'S', "撒萨赛桑沙山单商尚邵佘申沈盛施石时史寿舒帅双水司宋苏孙索三森珊莎胜诗书淑顺思松"},
    {'T', "塔台太谈谭汤唐陶滕田童涂屠图天亭婷桃涛腾通彤"},
    {'W', "挖瓦万汪王危韦卫魏温文闻翁巫邬吴伍武务旺伟薇威维雯薇伟"},
    {'X', "昔西奚郗席夏鲜咸冼向项萧肖谢辛邢熊胥徐许宣薛荀小晓欣馨新鑫雪秀霞翔祥星兴旭轩萱"},
    {'Y', "压鸭牙闫严言阎颜晏燕杨阳仰姚叶伊易殷尹应英雍尤游于余鱼俞虞禹郁喻元袁岳云恽月玉雨宇羽艳燕洋怡依奕义勇永优悦韵"},
    {'Z', "匝咱臧曾查翟詹湛张章赵甄郑钟仲周朱诸祝庄卓宗邹祖左子自紫梓志智忠中珍振正知政"},
};

const QHash<char32_t, QChar>& gb2312Pinyin()
{
    // Filled on the first call and then only read; the language guarantees that a local static is
    // initialised once even when several threads arrive together.
    static const QHash<char32_t, QChar> table = [] {
        QHash<char32_t, QChar> map;
        for (const auto& [letter, characters] : kLetterTable) {
            for (const char32_t c : QString::fromUtf8(characters).toUcs4())
                map.insert(c, QLatin1Char(letter));
        }
        return map;
    }();
    return table;
}

} // namespace

QString summarize(int contentType, const QString& fileName, const QString& text)
{
    switch (contentType) {
    case 101:
    case 106:
    case 114:
        return text;
    case 102:
        return utilText("im.summary.image");
    case 103:
        return utilText("im.summary.voice");
    case 104:
        return utilText("im.summary.video");
    case 105:
        // An empty file name can leave a stray space at the end of the text, which trimming
        // removes.
        return utilText("im.summary.file", {{QStringLiteral("name"), fileName}}).trimmed();
    case 2101:
        return utilText("im.summary.revoked");
    default:
        // Unlisted types are split at 1000: 150 gets the general message text and 1500 the system
        // text.
        return contentType < 1000 ? utilText("im.summary.message") : utilText("im.summary.system");
    }
}

QStringList parseAt(const QString& text, const QHash<QString, QString>& members, bool everyoneAllowed)
{
    QList<std::pair<QString, QString>> named; // (user identifier, name), longest name first
    for (auto it = members.cbegin(); it != members.cend(); ++it) {
        if (!it.value().isEmpty())
            named.append({it.key(), it.value()});
    }
    // The loop below stops at the first name that fits as a prefix. With members Ann and Anna,
    // "@Anna" would be credited to Ann if the shorter name came first.
    std::stable_sort(named.begin(), named.end(),
                     [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
    const QString everyone = utilText("app.chat.chatPage.everyone");
    const QString everyoneZh = QStringLiteral("所有人");

    QStringList result;
    const auto add = [&result](const QString& id) {
        if (!result.contains(id))
            result.append(id);
    };
    // The search resumes one character after the last @, so in "@@Ann" the first @ finds no name
    // and the second finds Ann.
    for (qsizetype at = text.indexOf(QLatin1Char('@')); at >= 0; at = text.indexOf(QLatin1Char('@'), at + 1)) {
        const QStringView rest = QStringView(text).mid(at + 1);
        // Everyone is tried before the members, so a member whose name starts with that word is
        // not matched when it is allowed. The empty check matters because any text starts with an
        // empty string, and each @ would then address everyone.
        if (everyoneAllowed && ((!everyone.isEmpty() && rest.startsWith(everyone)) || rest.startsWith(everyoneZh))) {
            add(QStringLiteral("AtAllTag"));
            continue;
        }
        for (const auto& [id, name] : std::as_const(named)) {
            if (rest.startsWith(name)) {
                add(id);
                break;
            }
        }
    }
    return result;
}

std::pair<QString, int> insertMention(const QString& text, int cursor, const QString& name)
{
    // A cursor outside the text puts the mention at the end.
    if (cursor < 0 || cursor > text.size())
        cursor = int(text.size());
    const QString before = text.left(cursor);
    const QString after = text.mid(cursor);
    static const QRegularExpression endsInSpace(QStringLiteral("\\s$"));
    QString piece = QLatin1Char('@') + name + QLatin1Char(' ');
    // A space is added in front unless the mention starts the text or follows white space. With
    // "hi", cursor 2 and the name Ann, the piece is " @Ann " with 6 units, giving "hi @Ann " and
    // cursor 8.
    if (!before.isEmpty() && !endsInSpace.match(before).hasMatch())
        piece.prepend(QLatin1Char(' '));
    return {before + piece + after, cursor + int(piece.size())};
}

QString initialLetter(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("#");
    const char32_t first = trimmed.toUcs4().constFirst();
    // Only the unaccented Latin letters are taken directly. Other characters must be in the table,
    // so a name starting with "É" is filed under "#".
    if ((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))
        return QString(QChar(char16_t(first))).toUpper();
    const auto& table = gb2312Pinyin();
    const auto it = table.constFind(first);
    return it == table.constEnd() ? QStringLiteral("#") : QString(*it);
}

namespace {

// The first code point of a grapheme: whether it starts an emoji picture.
bool pictographic(char32_t c)
{
    return (c >= 0x1F000 && c <= 0x1FAFF)  // pictographs, emoticons, transport, flags' letters
           || (c >= 0x2600 && c <= 0x27BF)  // miscellaneous symbols, dingbats
           || (c >= 0x2B00 && c <= 0x2BFF) || (c >= 0x2300 && c <= 0x23FF) || c == 0x3030 || c == 0x303D
           || c == 0x3297 || c == 0x3299;
}

} // namespace

std::vector<std::pair<int, int>> emojiRuns(const QString& text)
{
    std::vector<std::pair<int, int>> runs;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int start = 0;
    // start holds the previous boundary and end the next, so the two enclose one grapheme; -1
    // means the text is used up.
    for (qsizetype end = graphemes.toNextBoundary(); end != -1; end = graphemes.toNextBoundary()) {
        const QStringView g = QStringView(text).mid(start, end - start);
        const char32_t first = g.isEmpty() ? 0 : g.toUcs4().value(0);
        // The two marks are looked for anywhere in the grapheme because they follow the base
        // character: a keycap starts with an ordinary digit, which pictographic rejects.
        const bool emoji = pictographic(first) || g.contains(QChar(0xFE0F)) || g.contains(QChar(0x20E3));
        if (emoji) {
            // A grapheme that begins where the last run ends extends it: a run (0, 2) and a
            // picture of 2 units at offset 2 become (0, 4). A space between them starts a new run.
            if (!runs.empty() && runs.back().first + runs.back().second == start)
                runs.back().second += int(end) - start;
            else
                runs.emplace_back(start, int(end) - start);
        }
        start = int(end);
    }
    return runs;
}

} // namespace kesh
