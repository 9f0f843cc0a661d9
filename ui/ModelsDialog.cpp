/*
 * Lists the local models with state, size and install buttons, and edits three settings: the
 * speech model in use, the user's word list and the download address. Clicks go straight to
 * Models, whose modelsChanged and busyChanged signals call refresh() to redraw the rows, the
 * choice and the busy line. refresh() leaves the contents of the two text fields alone, so a
 * signal cannot wipe what is being typed; they are filled on construction and after their own
 * save. present() keeps to one visible dialog per window.
 */
#include "ui/ModelsDialog.h"

#include "desk/parts/Models.h"
#include "ui/Controls.h"
#include "ui/SheetFit.h"
#include "ui/Theme.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int padding = 20;

// Counts in decimal megabytes with one decimal place: 1,540,000 bytes reads "1.5 MB".
QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / 1e6, 'f', 1) + QStringLiteral(" MB");
}

using RecordingStore::SpeechModel;

// The memory a speech model takes while it transcribes; nothing for the analysis model.
QString memoryNote(LocalModel::Kind kind)
{
    if (kind == LocalModel::Kind::analysis)
        return {};
    // Any kind other than the accurate one counts as standard here, the analysis model having
    // already returned.
    const SpeechModel model = SpeechModel::of(kind == LocalModel::Kind::accurateSpeech ? SpeechModel::Choice::accurate
                                                                                      : SpeechModel::Choice::standard);
    // Divides by 2^30, not by a power of ten as megabytes() does: 1,610,612,736 bytes reads 1.5.
    return QStringLiteral(" · 转写时占内存约 %1 GB").arg(double(model.memoryBytes) / double(1LL << 30), 0, 'f', 1);
}

} // namespace

// Models is held by reference and must outlive the dialog. The fields are filled and the signals
// connected last, once every widget refresh() touches exists.
ModelsDialog::ModelsDialog(Models &models, QWidget *parent)
    : QDialog(parent)
    , m_models(models)
{
    setWindowTitle(QStringLiteral("本机模型"));
    setWindowModality(Qt::WindowModal);
    setLocale(QLocale(QLocale::Chinese, QLocale::China));

    auto column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(16);

    auto heading = new QLabel(QStringLiteral("本机模型"), this);
    heading->setFont(Theme::font(17, QFont::Bold));
    column->addWidget(heading);

    // Between the heading and 完成 it scrolls where the screen is too low for all of it.
    auto content = new QWidget(this);
    // From here column means the scrolled content and outer the dialog's own layout. What is added
    // to outer, the busy line and the closing button, stays in view while the rest scrolls.
    // Widgets made with the dialog as parent move under content when their layout is attached to
    // it.
    auto outer = column;
    column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    outer->addWidget(new SheetFit::Body(content, this), 1);

    auto grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    // Each model takes two grid rows: name and state above, size below, with the buttons spanning
    // both. The three models so start at rows 0, 2 and 4.
    int line = 0;
    for (const LocalModel::Kind kind : {LocalModel::Kind::analysis, LocalModel::Kind::speech, LocalModel::Kind::accurateSpeech}) {
        Row row{kind};
        auto name = new QLabel(m_models.modelStatus(kind).name, this);
        name->setFont(Theme::font(13, QFont::Bold));
        row.state = new QLabel(this);
        row.size = new QLabel(this);
        makeSecondary(row.size);
        row.download = new QPushButton(QStringLiteral("下载安装"), this);
        row.fromFiles = new QPushButton(QStringLiteral("从本地文件安装…"), this);
        row.remove = new QPushButton(QStringLiteral("移除"), this);
        // In a QDialog push buttons are auto-default, so Return could otherwise press one of these
        // and start a download or a removal.
        for (QPushButton *button : {row.download, row.fromFiles, row.remove})
            button->setAutoDefault(false);
        // The Desk's tasks may be dropped: they finish on their own and say what happened.
        connect(row.download, &QPushButton::clicked, this, [this, kind] { m_models.downloadModel(kind); });
        connect(row.fromFiles, &QPushButton::clicked, this, [this, kind] { m_models.installModelFrom(kind); });
        connect(row.remove, &QPushButton::clicked, this, [this, kind] { m_models.removeModel(kind); });
        grid->addWidget(name, line, 0);
        grid->addWidget(row.state, line, 1);
        grid->addWidget(row.size, line + 1, 0, 1, 2);
        auto buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        buttons->addWidget(row.download);
        buttons->addWidget(row.fromFiles);
        buttons->addWidget(row.remove);
        grid->addLayout(buttons, line, 2, 2, 1);
        m_rows.append(row);
        line += 2;
    }
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);

    auto choiceLabel = new QLabel(QStringLiteral("转写用的模型"), this);
    choiceLabel->setFont(Theme::font(13, QFont::Bold));
    m_speechChoice = new QComboBox(this);
    m_speechChoice->setObjectName(QStringLiteral("speechChoice"));
    m_speechChoice->setAccessibleName(choiceLabel->text());
    // The enum value travels as item data, so neither saving nor refresh() depends on the order of
    // the items.
    m_speechChoice->addItem(QStringLiteral("标准（默认，较快）"), int(SpeechModel::Choice::standard));
    m_speechChoice->addItem(QStringLiteral("高精度（错字更少，用时约为标准的四倍）"), int(SpeechModel::Choice::accurate));
    choiceLabel->setBuddy(m_speechChoice);
    auto choiceRow = new QHBoxLayout;
    choiceRow->addWidget(choiceLabel);
    choiceRow->addWidget(m_speechChoice, 1);
    column->addLayout(choiceRow);
    // activated comes from the user's pick alone; the setCurrentIndex in refresh() does not emit
    // it, so showing the stored choice does not write it back.
    connect(m_speechChoice, &QComboBox::activated, this, [this](int index) {
        m_models.setSpeechChoice(SpeechModel::Choice(m_speechChoice->itemData(index).toInt()));
    });

    auto wordsLabel = new QLabel(QStringLiteral("用户词表"), this);
    wordsLabel->setFont(Theme::font(13, QFont::Bold));
    column->addWidget(wordsLabel);
    m_words = new QPlainTextEdit(this);
    m_words->setObjectName(QStringLiteral("words"));
    m_words->setAccessibleName(wordsLabel->text());
    m_words->setPlaceholderText(QStringLiteral("刘锦丽\n科锐达\n灰度发布"));
    m_words->setFixedHeight(90);
    wordsLabel->setBuddy(m_words);
    m_saveWords = new QPushButton(QStringLiteral("保存词表"), this);
    m_saveWords->setAutoDefault(false);
    m_wordsSaved = new QLabel(this);
    m_wordsSaved->setObjectName(QStringLiteral("wordsSaved"));
    makeSecondary(m_wordsSaved);
    m_wordsSaved->hide();
    auto wordsButtons = new QVBoxLayout;
    wordsButtons->addWidget(m_saveWords);
    wordsButtons->addWidget(m_wordsSaved, 0, Qt::AlignHCenter);
    wordsButtons->addStretch(1);
    auto wordsRow = new QHBoxLayout;
    wordsRow->addWidget(m_words, 1);
    wordsRow->addLayout(wordsButtons);
    column->addLayout(wordsRow);
    auto wordsHint = new QLabel(QStringLiteral("模型不认识的人名、客户、产品和地名，每行一个。转写时提示给模型；太多时只用前面的。"), this);
    wordsHint->setWordWrap(true);
    makeSecondary(wordsHint);
    column->addWidget(wordsHint);
    // Hands over the list as it was last shown along with the edited lines. A blank line goes
    // along as an empty entry: "A", blank, "B" makes three. When the edit is refused the typed
    // text stays as it is.
    connect(m_saveWords, &QPushButton::clicked, this, [this] {
        if (!m_models.editSpeechWords(m_shownWords, m_words->toPlainText().split(QLatin1Char('\n'))))
            return;
        // Read back, not taken from the field, so the text and the basis of the next edit are the
        // list Models really holds.
        m_shownWords = m_models.speechWords();
        m_words->setPlainText(m_shownWords.join(QLatin1Char('\n')));
        // Said where the user looks; it goes once the list is changed again.
        m_wordsSaved->setText(QStringLiteral("已保存 %1 个").arg(m_models.speechWords().size()));
        // Shown after setPlainText, whose textChanged runs the handler below; that finds the text
        // equal to the stored words and hides nothing.
        m_wordsSaved->show();
    });
    // Compares with the stored words, so a change made by the program does not count as an edit.
    // It can only hide the note: typing the old text back does not bring it up again.
    connect(m_words, &QPlainTextEdit::textChanged, this, [this] {
        if (m_models.speechWords().join(QLatin1Char('\n')) != m_words->toPlainText())
            m_wordsSaved->hide();
    });

    auto hubLabel = new QLabel(QStringLiteral("下载地址"), this);
    hubLabel->setFont(Theme::font(13, QFont::Bold));
    column->addWidget(hubLabel);
    auto hubRow = new QHBoxLayout;
    m_hub = new QLineEdit(this);
    m_hub->setObjectName(QStringLiteral("hub"));
    m_hub->setAccessibleName(hubLabel->text());
    m_hub->setPlaceholderText(ModelHub::standard().toString());
    hubLabel->setBuddy(m_hub);
    m_saveHub = new QPushButton(QStringLiteral("使用这个地址"), this);
    m_saveHub->setAutoDefault(false);
    hubRow->addWidget(m_hub, 1);
    hubRow->addWidget(m_saveHub);
    column->addLayout(hubRow);
    auto hubHint = new QLabel(QStringLiteral("连不上 %1 时可填写镜像（例如 https://hf-mirror.com）。镜像须提供同样的仓库和文件；"
                                             "无论从哪里下载，文件的大小和 SHA-256 都会核对。")
                                  .arg(ModelHub::standard().host()),
                              this);
    hubHint->setWordWrap(true);
    makeSecondary(hubHint);
    column->addWidget(hubHint);
    // Shared by the button and the Return key in the field.
    const auto saveHub = [this] {
        m_models.setModelHub(m_hub->text());
        m_hub->setText(m_models.modelHub().toString()); // what is kept, or the old one after a refusal
    };
    connect(m_saveHub, &QPushButton::clicked, this, saveHub);
    connect(m_hub, &QLineEdit::returnPressed, this, saveHub);

    m_busy = new QLabel(this);
    m_busy->setObjectName(QStringLiteral("busy"));
    outer->addWidget(m_busy);

    auto close = new QDialogButtonBox(this);
    close->addButton(QStringLiteral("完成"), QDialogButtonBox::AcceptRole);
    connect(close, &QDialogButtonBox::accepted, this, &QDialog::accept);
    outer->addWidget(close);

    m_hub->setText(m_models.modelHub().toString());
    m_shownWords = m_models.speechWords();
    m_words->setPlainText(m_shownWords.join(QLatin1Char('\n')));
    connect(&m_models, &Models::modelsChanged, this, &ModelsDialog::refresh);
    connect(&m_models, &Models::busyChanged, this, &ModelsDialog::refresh);
    // Sets the first state by hand, since no signal may come before the dialog is shown.
    refresh();
}

// Fits the sheet before the base class handles the show, and again each time it is shown.
void ModelsDialog::showEvent(QShowEvent *event)
{
    SheetFit::fit(this);
    QDialog::showEvent(event);
}

// Gives a copy whose pointers still name the dialog's widgets. A kind without a row gives a Row
// with just the kind set, so its widgets cannot be used.
ModelsDialog::Row ModelsDialog::row(LocalModel::Kind kind) const
{
    for (const Row &row : m_rows) {
        if (row.kind == kind)
            return row;
    }
    return {kind};
}

void ModelsDialog::refresh()
{
    // One fetch locks only its own row's buttons but clears free for the download address, which
    // all models share. While the standard speech model is fetched, the analysis model can still
    // be removed.
    bool free = true;
    for (const Row &row : m_rows) {
        // A model being fetched is left alone until that ends; the other one is not.
        const bool idle = !m_models.fetching(row.kind);
        free = free && idle;
        const ModelStatus status = m_models.modelStatus(row.kind);
        // A full size of zero means there is nothing to install: the row says so and both install
        // buttons stay off.
        const bool offered = status.bytes > 0;
        const bool installed = status.state == LocalModel::State::installed;
        row.state->setText(offered ? LocalModel::text(status.state) : QStringLiteral("本版本尚未提供"));
        row.size->setText(QStringLiteral("占用 %1 · 完整约 %2").arg(megabytes(status.onDisk), megabytes(status.bytes))
                          + memoryNote(row.kind));
        row.download->setEnabled(idle && offered && !installed);
        row.fromFiles->setEnabled(idle && offered && !installed);
        // Needs no offer and no complete model: 12 MB on disk with the state still missing can be
        // removed, and so can a model whose state is not missing but whose size on disk is zero.
        row.remove->setEnabled(idle && (status.onDisk > 0 || status.state != LocalModel::State::missing));
    }
    m_hub->setEnabled(free);
    m_saveHub->setEnabled(free);
    m_speechChoice->setCurrentIndex(m_speechChoice->findData(int(m_models.speechChoice())));
    m_busy->setText(m_models.busy());
    // Hidden when empty, so the line takes no room in the layout.
    m_busy->setVisible(!m_models.busy().isEmpty());
}

// Opens the dialog without blocking and returns it at once. It deletes itself on closing, so a
// caller must not keep the pointer beyond that.
ModelsDialog *ModelsDialog::present(Models &models, QWidget *window)
{
    for (ModelsDialog *open : window->findChildren<ModelsDialog *>(Qt::FindDirectChildrenOnly)) {
        // A closed dialog can remain a child until its deletion is carried out; it is passed over
        // and a new one made. When a visible one is reused, the models argument has no effect.
        if (open->isVisible()) {
            open->raise();
            return open;
        }
    }
    auto dialog = new ModelsDialog(models, window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}
