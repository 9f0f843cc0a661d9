// Text as search matches it: what folding makes of a stored line or a query, and the
// words a query splits into.

#include "library/search/TextFolding.h"

#include <QTest>

class tst_TextFolding final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The folded column keeps spacing as it comes out of folding; the words column is what is left
    // after splitting.
    void foldsAndSplitsIntoWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folded");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("full-width letters and digits turn half-width")
            << QStringLiteral("ＡＰＩ２０２５") << QStringLiteral("api2025") << QStringList{QStringLiteral("api2025")};
        // Both sigmas of ΣΑΣ become σ, not the word-final ς, so a match does not depend on where
        // in a word the letter stands.
        QTest::newRow("upper case folds, beyond ASCII too")
            << QStringLiteral("Ärger ΣΑΣ OK") << QStringLiteral("ärger σασ ok")
            << QStringList{QStringLiteral("ärger"), QStringLiteral("σασ"), QStringLiteral("ok")};
        // The brackets, colon and exclamation mark keep their width while ＃, １ and ～ lose theirs.
        // Punctuation does not split, so the whole is one word.
        QTest::newRow("Chinese punctuation stays full-width, other signs do not")
            << QStringLiteral("（注）：好！＃１～") << QStringLiteral("（注）：好！#1~")
            << QStringList{QStringLiteral("（注）：好！#1~")};
        QTest::newRow("Chinese and Latin together are one word")
            << QStringLiteral("用Ａｐｉ发Mail。") << QStringLiteral("用api发mail。")
            << QStringList{QStringLiteral("用api发mail。")};
        QTest::newRow("words of one and two characters")
            << QStringLiteral("好 的 合同") << QStringLiteral("好 的 合同")
            << QStringList{QStringLiteral("好"), QStringLiteral("的"), QStringLiteral("合同")};
        // The split sees only ASCII whitespace: the wide and no-break spaces become
        // spaces through folding.
        QTest::newRow("spaces of any width split, none left empty")
            << QStringLiteral(" 报价\u3000客户\u00a0合同\t好\n") << QStringLiteral(" 报价 客户 合同\t好\n")
            << QStringList{QStringLiteral("报价"), QStringLiteral("客户"), QStringLiteral("合同"), QStringLiteral("好")};
        // Folding keeps the length: the wide space becomes one plain space and the tab stays a
        // tab.
        QTest::newRow("only spaces: no words") << QStringLiteral("\u3000 \t") << QStringLiteral("  \t") << QStringList{};
        // The emoji takes two UTF-16 units, so folding must still hit the right positions behind
        // it.
        QTest::newRow("beyond the basic plane, then full-width")
            << QStringLiteral("好👍ＯＫ") << QStringLiteral("好👍ok") << QStringList{QStringLiteral("好👍ok")};
    }

    // words() is given the raw text, not the folded one, so it has to fold for itself.
    void foldsAndSplitsIntoWords()
    {
        QFETCH(QString, text);
        QFETCH(QString, folded);
        QFETCH(QStringList, words);
        QCOMPARE(TextFolding::fold(text), folded);
        QCOMPARE(TextFolding::words(text), words);
    }
};

QTEST_GUILESS_MAIN(tst_TextFolding)
#include "tst_TextFolding.moc"
