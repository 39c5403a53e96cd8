/*
 * Builds the settings page: a form for the AI copilot, cards for scan scope and the keep list, and
 * a diagnostics export. Edits live in the page's own form values and text fields until a save
 * hands them to the state; handlers change a form value and call _render(), which brings the
 * widgets in line. Changes in the state come back through sync(), where _hydrate() may refill an
 * unedited form before rendering. Saving, testing, removing the key and exporting are coroutines
 * that raise a busy flag, render, await, then check that the page still exists before touching it
 * again.
 */
#include "features/settings/settings_page.h"

#include "elements/core_text.h"
#include "elements/layout.h"
#include "elements/snack_bar.h"
#include "elements/toggle_switch.h"
#include "features/settings/drop_down.h"
#include "features/settings/keep_list_card.h"
#include "features/settings/scan_scope_card.h"
#include "services/ai/ai_client.h"
#include "services/logging.h"
#include "state/ai_copilot.h"
#include "state/app_state.h"
#include "theme/app_theme.h"
#include "theme/styles.h"
#include "util/file_actions.h"
#include "util/guarded_zone.h"
#include "util/text_util.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtMath>
#include <iterator>

namespace vantorra {

namespace {

// Position of the provider in the dropdown, which is filled in kAiProviders order. The bound 3 is
// repeated in the dropdown's handler: if the table grows, both must follow, or a later entry would
// be shown as the first one.
int providerIndex(AiProvider p) {
    for (int i = 0; i < 3; ++i)
        if (kAiProviders[i] == p) return i;
    return 0;
}

// Position of the effort in its dropdown, filled in kReasoningEfforts order. A value not found in
// the table shows as the second entry, not the first. The bound 4 is repeated in the dropdown's
// handler.
int effortIndex(ReasoningEffort e) {
    for (int i = 0; i < 4; ++i)
        if (kReasoningEfforts[i] == e) return i;
    return 1;
}

// One frame of the busy arc that stands in for a button's icon.
QIcon spinnerIcon(qreal angle, const QColor& color, int size) {
    const qreal dpr = qApp->devicePixelRatio();
    // Rounded up so that a fractional scale never cuts off the last pixel: size 18 at a ratio of
    // 1.25 is 22.5 and gives a 23 pixel pixmap. The ratio set next lets the drawing below work in
    // logical units.
    QPixmap pm(qCeil(size * dpr), qCeil(size * dpr));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal pen = 2.0;
    // The pen straddles the outline, so the circle is inset by more than half its width. At size
    // 18 the rectangle runs from 3 to 15, and the 2 wide stroke covers 2 to 16, inside the pixmap.
    const QRectF r = QRectF(0, 0, size, size).adjusted(pen + 1, pen + 1, -pen - 1, -pen - 1);
    p.setPen(QPen(withAlpha(color, 0.25), pen));
    p.drawEllipse(r);
    p.setPen(QPen(color, pen, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // negated angle makes the arc turn clockwise: 90 becomes -1440, which starts it at six
    // o'clock. The arc itself always spans 100 degrees.
    p.drawArc(r, qRound(-angle * 16), 100 * 16);
    p.end();
    QIcon icon;
    icon.addPixmap(pm, QIcon::Normal);
    // A busy button is disabled while it spins. Without its own pixmap for that mode, Qt would
    // derive a greyed one from the normal frame.
    icon.addPixmap(pm, QIcon::Disabled);
    return icon;
}

// The page re-renders on every state notification (scan progress among them): bind an icon
// only when it differs from the one shown.
template <typename W>
void showIcon(W* w, IconName name, Tone tone, int size) {
    // Packs icon and tone into one number, which stays unique as long as tones are below 16. The
    // size is not part of it, so a widget has to keep one size for its icon.
    const int code = static_cast<int>(name) * 16 + static_cast<int>(tone);
    // An unset property also reads as 0 through toInt(), so isValid() is what tells "nothing bound
    // yet" from a real code of 0.
    if (w->property("shownIcon").toInt() == code && w->property("shownIcon").isValid()) return;
    w->setProperty("shownIcon", code);
    icons::bind(w, name, tone, size);
}

// Puts one spinner frame on the button and marks its icon as unknown. The -1 matches no code made
// by showIcon(), so the first showIcon() after the work ends binds the normal icon again, even if
// it is the same one as before.
void showSpinner(QAbstractButton* b, qreal angle, const QColor& color) {
    b->setProperty("shownIcon", -1);
    b->setIcon(spinnerIcon(angle, color, 18));
}

// Tells assistive technology that a result appeared without moving the focus.
void announce(QWidget* w) {
    QAccessibleEvent event(w, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

// Shared start for the address, model and key fields. The key field replaces these hints with
// stricter ones afterwards.
QLineEdit* plainField(QWidget* parent) {
    auto* field = new QLineEdit(parent);
    // Addresses, model names and keys are typed exactly: no correction, no suggestions.
    field->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText |
                               Qt::ImhPreferLatin);
    field->setClearButtonEnabled(false);
    return field;
}

}  // namespace

namespace detail {

// Names the place where the key is kept, as a lower-case phrase, because it is inserted into the
// privacy text and follows a dot in the key note. A free function has no tr() of its own, so the
// class context is given by hand to find the page's translations.
QString keyStoreWords() {
    return FileActions::native() == FileActions::Desktop::macos
               ? QCoreApplication::translate("vantorra::SettingsPage", "stored in your OS keychain")
               : QCoreApplication::translate("vantorra::SettingsPage", "stored in your keyring");
}

// Looks up the translation of a text known only at run time. lupdate collects literals, so it
// can't find this text here; without an entry in the catalogue, translate() returns the source
// text. The std::string supplies the terminated C string that translate() expects.
QString providerDescription(AiProvider provider) {
    const std::string text(aiProviderFacts(provider).description);
    return QCoreApplication::translate("vantorra::SettingsPage", text.c_str());
}

}  // namespace detail

// Builds the cards from top to bottom, then wires tab order, spinner, style and signals, and syncs
// last. The order matters: the builders fill the member pointers that the later steps use, and the
// first render already asks _spin for its state.
SettingsPage::SettingsPage(AppState& state, const HostServices& services, QWidget* parent)
    : QWidget(parent), _state(state), _appInfo(services.appInfo) {
    setObjectName(QStringLiteral("settingsPage"));
    QVBoxLayout* col = nullptr;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // centeredScroll() hands back the inner column through col, so nothing can be added to col
    // before this call.
    outer->addWidget(ui::centeredScroll(640, &col, this));
    _header =
        new PageHeader(tr("Settings"),
                       tr("Configure an optional AI copilot. Everything here is off until you turn "
                          "it on — Vantorra works fully offline by default."),
                       nullptr, this);
    col->addWidget(_header);
    col->addSpacing(4);
    col->addWidget(_privacyCard());
    col->addWidget(_card());
    col->addWidget(_actions());
    col->addWidget(_resultBanner());
    col->addSpacing(8);
    col->addWidget(new ScanScopeCard(_state, services.folderPicker, this));
    col->addSpacing(8);
    col->addWidget(new KeepListCard(_state.ai(), this));
    col->addSpacing(8);
    col->addWidget(_diagnosticsCard());
    col->addStretch(1);

    // Tab order follows the screen, top to bottom.
    QWidget* order[] = {_enable, _providerBox, _baseUrl,   _plainHttp,  _model,      _reasoningBox,
                        _key,    _showKey,     _removeKey, _saveButton, _testButton, _exportButton};
    // setTabOrder() links two widgets at a time, so the chain is built from neighbouring pairs. A
    // new control on the page needs its place in the array above.
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    // One endless animation drives all the spinners, with a full turn every 900 ms. 360 degrees
    // looks the same as 0, so the loop has no visible jump. _renderBusy() starts and stops it.
    _spin = new QVariantAnimation(this);
    _spin->setStartValue(0.0);
    _spin->setEndValue(360.0);
    _spin->setDuration(900);
    _spin->setLoopCount(-1);
    connect(_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const AppTheme& t = AppTheme::current();
        const qreal angle = v.toReal();
        // _saving is also raised while the stored key is removed, so the save button spins for
        // that too.
        if (_saving) showSpinner(_saveButton, angle, t.textMuted);
        if (_testing) showSpinner(_testButton, angle, t.primary);
        if (_exporting) showSpinner(_exportButton, angle, t.primary);
    });

    _applyStyle();
    // Spinner frames are painted with colours taken from the theme at that moment. _renderBusy()
    // redraws a running one at once in the new colours.
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, [this] {
        _applyStyle();
        _renderBusy();
    });
    connect(&_state.ai(), &AiCopilot::changed, this, &SettingsPage::sync);
    // Navigating here is a moment to catch up with settings saved while the form was edited.
    connect(&_state, &AppState::ownChanged, this, &SettingsPage::sync);
    // The first sync fills the form from the state; until then the widgets hold only what the
    // builders gave them.
    sync();
}

// ---- building

QWidget* SettingsPage::_privacyCard() {
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("privacyCard"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(18, 16, 18, 16);
    row->setSpacing(14);
    auto* shield = new QLabel(card);
    icons::bind(shield, IconName::shield, Tone::accent, 24);
    row->addWidget(shield, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(ui::label(tr("Your privacy"), TextStyle::titleMedium, Tone::text, card));
    // The %1 is replaced by keyStoreWords() once, when the card is built. Whether the key really
    // sits in the fallback file is shown by the key note, which is updated on each render.
    _privacyText = ui::label(
        tr("When enabled, Vantorra sends only file and folder names, sizes and dates to your "
           "configured AI "
           "provider — never the contents of your files. Your API key is %1 and used only to call "
           "the "
           "endpoint you configure. The AI can rank and explain; it can never delete anything, "
           "and any "
           "path it suggests is re-checked by the Safety Engine and shown to you for review. "
           "Plain http:// is used only for this computer (localhost, 127.0.0.1, ::1); any other "
           "server needs https, or your explicit choice to allow plain http, which sends the key "
           "unencrypted.")
            .arg(detail::keyStoreWords()),
        TextStyle::bodyMedium, Tone::secondary, card);
    _privacyText->setWordWrap(true);
    texts->addWidget(_privacyText);
    row->addLayout(texts, 1);
    return card;
}

// Stacks the rows of the copilot form. Each helper both returns a row for the layout and stores
// the controls inside it in members that _render() and the coroutines rely on.
QWidget* SettingsPage::_card() {
    QFrame* card = ui::card(this);
    card->setObjectName(QStringLiteral("aiCard"));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(20, 18, 20, 20);
    col->setSpacing(0);
    col->addWidget(ui::label(tr("AI copilot"), TextStyle::titleLarge, Tone::text, card));
    col->addSpacing(14);
    col->addWidget(_enableRow());
    col->addSpacing(14);
    auto* line = new QFrame(card);
    line->setProperty("role", QStringLiteral("hline"));
    line->setFixedHeight(1);
    col->addWidget(line);
    col->addSpacing(16);
    col->addWidget(_providerDropdown());
    col->addSpacing(16);
    col->addWidget(_field(tr("Base URL"), &_baseUrl, &_baseUrlNote));
    // No spacing is added before this row because it brings its own top margin of 10. While it is
    // hidden it takes no room, and no gap is left under the base URL.
    col->addWidget(_plainHttpChoice());
    col->addSpacing(16);
    col->addWidget(_field(tr("Model"), &_model, nullptr));
    col->addSpacing(16);
    col->addWidget(_reasoningToggle());
    col->addSpacing(16);
    col->addWidget(_apiKeyField());
    return card;
}

QWidget* SettingsPage::_enableRow() {
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QString title = tr("Enable AI copilot");
    const QString caption = tr("Off by default. Requires a base URL, model and API key.");
    texts->addWidget(ui::label(title, TextStyle::titleSmall, Tone::text, box));
    auto* captionLabel = ui::label(caption, TextStyle::bodySmall, Tone::muted, box);
    captionLabel->setWordWrap(true);
    texts->addWidget(captionLabel);
    row->addLayout(texts, 1);
    _enable = new ToggleSwitch(box);
    _enable->setObjectName(QStringLiteral("enableSwitch"));
    _enable->setText(title);
    _enable->setAccessibleName(title);
    _enable->setAccessibleDescription(caption);
    row->addWidget(_enable, 0, Qt::AlignVCenter);
    // Changes only the form value; the copilot's settings stay as they are until a save. Clearing
    // _saved turns the button's "Saved" back into "Save settings".
    connect(_enable, &ToggleSwitch::clicked, this, [this](bool on) {
        _formEnabled = on;
        _saved = false;
        _render();
    });
    return box;
}

QWidget* SettingsPage::_providerDropdown() {
    auto* box = new QWidget(this);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    const QString title = tr("Provider");
    auto* label = ui::label(title, TextStyle::labelLarge, Tone::text, box);
    col->addWidget(label);
    _providerBox = new detail::DropDown(box);
    _providerBox->setObjectName(QStringLiteral("providerBox"));
    _providerBox->setAccessibleName(title);
    for (AiProvider p : kAiProviders) _providerBox->addItem(coreText(aiProviderLabel(p)));
    label->setBuddy(_providerBox);
    col->addWidget(_providerBox);
    _providerDescription = ui::label(QString(), TextStyle::bodySmall, Tone::muted, box);
    _providerDescription->setWordWrap(true);
    col->addWidget(_providerDescription);
    // activated fires only for a choice made by the user, not for the setCurrentIndex() in
    // _render(), so rendering can't run this handler. An index outside the table becomes nullopt,
    // which _onProviderChanged() ignores.
    connect(_providerBox, &QComboBox::activated, this, [this](int index) {
        _onProviderChanged(index >= 0 && index < 3 ? std::optional<AiProvider>(kAiProviders[index])
                                                   : std::nullopt);
    });
    return box;
}

// Builds a labelled text field and stores it through the field pointer. Pass nullptr as note for a
// field without help text; otherwise the note is created, stored and also given to screen readers
// as the field's description.
QWidget* SettingsPage::_field(const QString& title, QLineEdit** field, QLabel** note) {
    auto* box = new QWidget(this);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    auto* label = ui::label(title, TextStyle::labelLarge, Tone::text, box);
    col->addWidget(label);
    QLineEdit* edit = plainField(box);
    edit->setAccessibleName(title);
    label->setBuddy(edit);
    col->addWidget(edit);
    if (note) {
        *note =
            ui::label(tr("Enter the base URL up to /v1 (e.g. %1). Don't add /chat/completions — we "
                         "append it. Only /v1-style endpoints for now.")
                          .arg(qs(aiProviderDefaultBaseUrl(AiProvider::openrouter))),
                      TextStyle::bodySmall, Tone::muted, box);
        (*note)->setWordWrap(true);
        edit->setAccessibleDescription((*note)->text());
        col->addWidget(*note);
    }
    // textEdited reports typing but not setText(), so filling the form from the state or from a
    // provider's defaults doesn't count as an edit here.
    connect(edit, &QLineEdit::textEdited, this, [this] {
        _saved = false;
        _render();
    });
    *field = edit;
    return box;
}

// Builds the opt-in for unencrypted http together with its warning. The row starts hidden;
// _render() decides from the base URL and the current choice whether it is shown.
QWidget* SettingsPage::_plainHttpChoice() {
    _plainHttpRow = new QWidget(this);
    auto* col = new QVBoxLayout(_plainHttpRow);
    col->setContentsMargins(0, 10, 0, 0);
    col->setSpacing(4);
    const QString title = tr("Allow plain http to this server");
    const QString warning =
        tr("Warning: plain http sends your API key and the scan's names and sizes unencrypted, "
           "readable by anyone on the way. Use https unless you trust every network in between.");
    _plainHttp = new QCheckBox(title, _plainHttpRow);
    _plainHttp->setObjectName(QStringLiteral("plainHttpBox"));
    _plainHttp->setAccessibleName(title);
    _plainHttp->setAccessibleDescription(warning);
    col->addWidget(_plainHttp);
    auto* note = ui::label(warning, TextStyle::bodySmall, Tone::muted, _plainHttpRow);
    note->setWordWrap(true);
    ui::setStyleProperty(note, "tone", QStringLiteral("amber"));
    col->addWidget(note);
    _plainHttpRow->hide();
    // clicked is not emitted by the setChecked() in _render(), so only the user changes this
    // choice through the box.
    connect(_plainHttp, &QCheckBox::clicked, this, [this](bool on) {
        _formPlainHttp = on;
        _saved = false;
        _render();
    });
    return _plainHttpRow;
}

QWidget* SettingsPage::_reasoningToggle() {
    auto* box = new QFrame(this);
    box->setProperty("role", QStringLiteral("note"));
    box->setObjectName(QStringLiteral("reasoningBox"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QString title = tr("Reasoning effort (thinking)");
    const QString caption =
        tr("Off = fast, direct answers · higher = more thorough, slower. Applied per model "
           "(OpenRouter); models that "
           "require reasoning still work.");
    auto* titleLabel = ui::label(title, TextStyle::titleSmall, Tone::text, box);
    texts->addWidget(titleLabel);
    auto* captionLabel = ui::label(caption, TextStyle::bodySmall, Tone::muted, box);
    captionLabel->setWordWrap(true);
    texts->addWidget(captionLabel);
    row->addLayout(texts, 1);
    _reasoningBox = new detail::DropDown(box);
    _reasoningBox->setObjectName(QStringLiteral("reasoningCombo"));
    _reasoningBox->setAccessibleName(title);
    _reasoningBox->setAccessibleDescription(caption);
    _reasoningBox->setMinimumWidth(120);
    for (ReasoningEffort e : kReasoningEfforts)
        _reasoningBox->addItem(coreText(reasoningEffortLabel(e)));
    titleLabel->setBuddy(_reasoningBox);
    row->addWidget(_reasoningBox, 0, Qt::AlignVCenter);
    // Also clears the result banner, because a result shown there may come from a test with
    // another effort. The range check comes first, as the index is used to read the table.
    connect(_reasoningBox, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= 4) return;
        _formEffort = kReasoningEfforts[index];
        _saved = false;
        _resultMessage.reset();
        _render();
    });
    return box;
}

QWidget* SettingsPage::_apiKeyField() {
    auto* box = new QWidget(this);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    auto* labelRow = new QHBoxLayout;
    labelRow->setSpacing(6);
    const QString title = tr("API key");
    auto* label = ui::label(title, TextStyle::labelLarge, Tone::text, box);
    labelRow->addWidget(label);
    _keyNote = ui::label(QString(), TextStyle::bodySmall, Tone::accent, box);
    _keyNote->setObjectName(QStringLiteral("keyNote"));
    labelRow->addWidget(_keyNote, 1);
    col->addLayout(labelRow);

    // setInputMethodHints() replaces the whole set instead of adding to it, so the hints below are
    // the complete list for this field and those from plainField() no longer apply.
    _key = plainField(box);
    _key->setObjectName(QStringLiteral("keyField"));
    _key->setAccessibleName(title);
    // A secret: no suggestions, no learning, nothing offered to input methods.
    _key->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText |
                              Qt::ImhSensitiveData | Qt::ImhHiddenText);
    _key->setContextMenuPolicy(Qt::NoContextMenu);
    label->setBuddy(_key);

    // The show/hide and remove buttons sit inside the field's end, reachable with Tab.
    auto* inner = new QHBoxLayout(_key);
    inner->setContentsMargins(0, 0, 4, 0);
    inner->setSpacing(0);
    inner->addStretch(1);
    // Icon, tooltip and accessible name depend on _obscureKey and are set in _render(). The remove
    // button's stay the same and are set once below.
    _showKey = new QToolButton(_key);
    _showKey->setObjectName(QStringLiteral("showKey"));
    _showKey->setProperty("kind", QStringLiteral("icon"));
    _showKey->setCursor(Qt::PointingHandCursor);
    _showKey->setFocusPolicy(Qt::StrongFocus);
    inner->addWidget(_showKey);
    _removeKey = new QToolButton(_key);
    _removeKey->setObjectName(QStringLiteral("removeKey"));
    _removeKey->setProperty("kind", QStringLiteral("icon"));
    _removeKey->setCursor(Qt::PointingHandCursor);
    _removeKey->setFocusPolicy(Qt::StrongFocus);
    _removeKey->setToolTip(tr("Remove stored key"));
    _removeKey->setAccessibleName(tr("Remove stored key"));
    icons::bind(_removeKey, IconName::deleteForever, Tone::muted, 18);
    inner->addWidget(_removeKey);
    col->addWidget(_key);

    connect(_showKey, &QToolButton::clicked, this, [this] {
        // Only the display flips; _render() turns the flag into the echo mode, icon and label. The
        // typed text is untouched.
        _obscureKey = !_obscureKey;
        _render();
    });
    connect(_removeKey, &QToolButton::clicked, this, [this] { detach(_clearKey(), "clear key"); });
    return box;
}

QWidget* SettingsPage::_actions() {
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    _saveButton = ui::button(ui::ButtonKind::filled, tr("Save settings"), IconName::save, box);
    _saveButton->setObjectName(QStringLiteral("saveSettings"));
    _testButton =
        ui::button(ui::ButtonKind::outlined, tr("Test connection"), IconName::signal, box);
    _testButton->setObjectName(QStringLiteral("testConnection"));
    row->addWidget(_saveButton);
    row->addWidget(_testButton);
    row->addStretch(1);
    // A click handler can't await, so the coroutine's task is handed to detach() with a name for
    // the action. The same pattern serves the other buttons that start a coroutine.
    connect(_saveButton, &QPushButton::clicked, this, [this] { detach(_save(), "save settings"); });
    connect(_testButton, &QPushButton::clicked, this,
            [this] { detach(_test(), "test connection"); });
    return box;
}

// Builds the hidden banner that _showResult() fills. Its text, tone and icon are set in _render()
// whenever there is a message.
QWidget* SettingsPage::_resultBanner() {
    _banner = new QFrame(this);
    _banner->setObjectName(QStringLiteral("resultBanner"));
    _banner->setProperty("role", QStringLiteral("banner"));
    auto* row = new QHBoxLayout(_banner);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    _bannerIcon = new QLabel(_banner);
    row->addWidget(_bannerIcon, 0, Qt::AlignTop);
    _bannerText = ui::label(QString(), TextStyle::bodyMedium, Tone::accent, _banner);
    _bannerText->setObjectName(QStringLiteral("resultText"));
    _bannerText->setWordWrap(true);
    // With QLabel's default format, a message that looks like HTML would be laid out as markup
    // instead of being shown as it is.
    _bannerText->setTextFormat(Qt::PlainText);
    _bannerText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(_bannerText, 1);
    _banner->hide();
    return _banner;
}

QWidget* SettingsPage::_diagnosticsCard() {
    QFrame* card = ui::card(this);
    card->setObjectName(QStringLiteral("diagnosticsCard"));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(20, 18, 20, 20);
    col->setSpacing(8);
    col->addWidget(ui::label(tr("Diagnostics"), TextStyle::titleLarge, Tone::text, card));
    auto* text = ui::label(tr("If something goes wrong, export a diagnostics bundle "
                              "and attach it to an email. It contains "
                              "only the app log plus your app version and OS — never "
                              "your file names or contents — and "
                              "nothing is sent anywhere."),
                           TextStyle::bodyMedium, Tone::secondary, card);
    text->setWordWrap(true);
    col->addWidget(text);
    col->addSpacing(6);
    _exportButton =
        ui::button(ui::ButtonKind::outlined, tr("Export diagnostics"), IconName::download, card);
    _exportButton->setObjectName(QStringLiteral("exportDiagnostics"));
    col->addWidget(_exportButton, 0, Qt::AlignLeft);
    connect(_exportButton, &QPushButton::clicked, this,
            [this] { detach(_exportDiagnostics(), "export diagnostics"); });
    return card;
}

// Called at construction and on each theme change. It needs _key, so it can't run before the form
// is built. The key field gets a style sheet of its own in addition to the page's.
void SettingsPage::_applyStyle() {
    setStyleSheet(styles::settingsPage(AppTheme::current()));
    _key->setStyleSheet(styles::bulletEcho());
}

// ---- state

AiSettings SettingsPage::_currentSettings() const {
    AiSettings s;
    s.enabled = _formEnabled;
    s.provider = _provider;
    s.baseUrl = _baseUrl->text().trimmed().toStdString();
    s.model = _model->text().trimmed().toStdString();
    s.reasoningEffort = _formEffort;
    s.allowPlainHttp = _formPlainHttp;
    return s;
}

// Compares the raw field text, not the trimmed one. A single space added to the model therefore
// counts as an edit, which keeps _hydrate() from overwriting it.
bool SettingsPage::_formEquals(const AiSettings& s) const {
    return _provider == s.provider && _baseUrl->text().toStdString() == s.baseUrl &&
           _model->text().toStdString() == s.model && _formEnabled == s.enabled &&
           _formEffort == s.reasoningEffort && _formPlainHttp == s.allowPlainHttp;
}

// Copies the state's settings into the form, the first time without conditions. Later it does so
// only if the form still equals what was last loaded and the state has moved on. Example: "a" was
// loaded, the user typed "ab", and the state changes to "c". The form differs from "a", so "ab"
// stays. Had nothing been typed, "c" would be loaded.
void SettingsPage::_hydrate() {
    const AiSettings& s = _state.ai().settings();
    // Settings changed elsewhere reach the form only while it holds no edit of its own.
    if (_hydrated && !(_formEquals(*_lastHydrated) && s != *_lastHydrated)) return;
    _provider = s.provider;
    _baseUrl->setText(QString::fromStdString(s.baseUrl));
    _model->setText(QString::fromStdString(s.model));
    _formEnabled = s.enabled;
    _formEffort = s.reasoningEffort;
    _formPlainHttp = s.allowPlainHttp;
    _hydrated = true;
    // Remembered as the baseline for the next call. It must match what was just put in the form,
    // or an untouched form would look edited.
    _lastHydrated = s;
}

// Switches the provider and carries its defaults along, but only where the user has nothing of
// their own. With the old default address and a custom model in the form, the address changes to
// the new default and the model stays.
void SettingsPage::_onProviderChanged(std::optional<AiProvider> choice) {
    if (!choice) return;
    // Taken before _provider changes: the fields are compared with the defaults of the provider
    // being left.
    const AiProvider old = _provider;
    const AiProvider next = *choice;
    const QString base = _baseUrl->text().trimmed();
    if (base.isEmpty() || base == qs(aiProviderDefaultBaseUrl(old)))
        _baseUrl->setText(qs(aiProviderDefaultBaseUrl(next)));
    const QString model = _model->text().trimmed();
    if (model.isEmpty() || model == qs(aiProviderDefaultModel(old)))
        _model->setText(qs(aiProviderDefaultModel(next)));
    _provider = next;
    _resultMessage.reset();
    _saved = false;
    _render();
}

// Hydrates first, so that the render shows the refilled form. Rendering follows even if the form
// was kept, since the key status may have changed.
void SettingsPage::sync() {
    _hydrate();
    _render();
}

// Writes form values, key status and result to the widgets. It may run at any time, even during
// typing, so it leaves the text of the address, model and key fields alone.
void SettingsPage::_render() {
    _enable->setChecked(_formEnabled);
    _providerBox->setCurrentIndex(providerIndex(_provider));
    _providerDescription->setText(detail::providerDescription(_provider));
    _providerBox->setAccessibleDescription(_providerDescription->text());
    _baseUrl->setPlaceholderText(qs(aiProviderDefaultBaseUrl(_provider)));
    _model->setPlaceholderText(qs(aiProviderDefaultModel(_provider)));
    _reasoningBox->setCurrentIndex(effortIndex(_formEffort));
    const QUrl base(_baseUrl->text().trimmed());
    // QUrl lower-cases the scheme, so "HTTP" is recognised as well. An empty address has no scheme
    // and doesn't count as remote.
    const bool plainRemote = base.scheme() == QLatin1String("http") && !isLoopbackHost(base.host());
    // The row also stays visible while the choice is on. Otherwise, changing the address to https
    // would hide a ticked box that could then not be unticked.
    _plainHttpRow->setVisible(plainRemote || _formPlainHttp);
    _plainHttp->setChecked(_formPlainHttp);

    const bool hasKey = _state.ai().hasKey();
    const bool inFile = _state.ai().keyInFallbackFile();
    _keyNote->setVisible(hasKey);
    if (hasKey) {
        _keyNote->setText(inFile ? tr("· stored in a 0600 file (no keychain available)")
                                 : QStringLiteral("· ") + detail::keyStoreWords());
        ui::setStyleProperty(_keyNote, "tone",
                             inFile ? QStringLiteral("amber") : QStringLiteral("accent"));
    }
    // Drops the leading dot and space, which are only decoration: "· stored in your keyring" is
    // read as "stored in your keyring". Translations of the file note must therefore keep those
    // two characters at the front.
    _key->setAccessibleDescription(hasKey ? _keyNote->text().mid(2) : QString());
    _key->setPlaceholderText(hasKey ? tr("Stored — leave blank to keep, or type to replace")
                                    : tr("Paste your API key"));
    _key->setEchoMode(_obscureKey ? QLineEdit::Password : QLineEdit::Normal);
    const QString showText = _obscureKey ? tr("Show") : tr("Hide");
    _showKey->setToolTip(showText);
    _showKey->setAccessibleName(showText);
    showIcon(_showKey, _obscureKey ? IconName::visibility : IconName::visibilityOff, Tone::muted,
             18);
    _removeKey->setVisible(hasKey);
    // Room for the buttons at the field's end, so typed text never runs under them.
    const int buttons = 1 + (hasKey ? 1 : 0);
    // Each button gets 30 pixels, plus 2 to spare: 32 with only the show button, 62 when the
    // remove button is there too.
    _key->setTextMargins(0, 0, buttons * 30 + 2, 0);

    _saveButton->setText(_saved ? tr("Saved") : tr("Save settings"));

    _banner->setVisible(_resultMessage.has_value());
    if (_resultMessage) {
        _bannerText->setText(*_resultMessage);  // plain text: it may quote the provider
        ui::setStyleProperty(_banner, "ok",
                             _resultOk ? QStringLiteral("true") : QStringLiteral("false"));
        ui::setTone(_bannerText, _resultOk ? Tone::accent : Tone::error);
        showIcon(_bannerIcon, _resultOk ? IconName::check : IconName::error,
                 _resultOk ? Tone::accent : Tone::error, 20);
    }
    _renderBusy();
}

// Applies the three busy flags to buttons, icons and animation. The flags are independent, so a
// test can run during a save. Saving and key removal share _saving, which disables both of their
// buttons.
void SettingsPage::_renderBusy() {
    _saveButton->setEnabled(!_saving);
    _removeKey->setEnabled(!_saving);
    _testButton->setEnabled(!_testing);
    _exportButton->setEnabled(!_exporting);
    // Normal icons are set only on idle buttons, or they would replace a spinner that is still
    // turning.
    if (!_saving)
        showIcon(_saveButton, _saved ? IconName::check : IconName::save, Tone::onPrimary, 18);
    if (!_testing) showIcon(_testButton, IconName::signal, Tone::secondary, 18);
    if (!_exporting) showIcon(_exportButton, IconName::download, Tone::secondary, 18);
    const bool busy = _saving || _testing || _exporting;
    // The animation starts with the first busy flag and stops only when none is left, so one
    // finished task doesn't freeze another's spinner.
    if (busy && _spin->state() != QAbstractAnimation::Running) {
        _spin->start();
    } else if (!busy) {
        _spin->stop();
    }
    if (busy) {
        // Show the first frame at once rather than on the next tick.
        const AppTheme& t = AppTheme::current();
        const qreal angle = _spin->currentValue().toReal();
        if (_saving) showSpinner(_saveButton, angle, t.textMuted);
        if (_testing) showSpinner(_testButton, angle, t.primary);
        if (_exporting) showSpinner(_exportButton, angle, t.primary);
    }
}

// ---- flows

void SettingsPage::_showResult(bool ok, const QString& message) {
    _resultOk = ok;
    _resultMessage = message;
    _render();
    announce(_bannerText);
}

// Saves the form and, if one was typed, the key. Everything to be saved is read before the first
// wait, so later edits don't slip into this save. They are noticed afterwards by comparing the
// form with the snapshot.
QCoro::Task<> SettingsPage::_save() {
    if (_saving) co_return;
    // The page can be destroyed while the coroutine waits. The pointer then becomes null, and no
    // member may be used after a wait until it has been checked.
    QPointer<SettingsPage> self(this);
    const QString typed = _key->text();
    const std::string key = typed.trimmed().toStdString();
    const AiSettings settings = _currentSettings();
    _saving = true;
    _saved = false;  // "Saved" comes back when this save has finished
    _render();
    // Arguments are named locals: g++ 12 mishandles a conditional's temporary inside a co_await
    // statement once the awaited task really suspends.
    std::optional<std::string> keyArgument;
    // A blank field passes nullopt, which leaves the stored key as it is. An empty string would
    // mean removal; that is what _clearKey() passes.
    if (!key.empty()) keyArgument = key;
    std::optional<QString> failure;
    try {
        QCoro::Task<> saving = _state.saveAiSettings(settings, std::move(keyArgument));
        co_await saving;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    _saving = false;
    if (failure) {
        // The typed key stays in the field so nothing is lost; the settings themselves are saved.
        _showResult(false, tr("Could not save settings: ") + *failure);
        co_return;
    }
    // A key typed while the save ran is a new one: it stays.
    if (_key->text() == typed) _key->setText(QString());
    // Edits made during the wait are not in this save, so the button then offers "Save settings"
    // again instead of claiming "Saved".
    _saved = _currentSettings() == settings;
    _resultMessage.reset();
    _render();
    SnackBar::show(this, tr("AI copilot settings saved."), 4000);
}

// Tests the values in the form, saved or not. A typed key takes precedence over the stored one. An
// empty outcome means success; a text is the error to show.
QCoro::Task<> SettingsPage::_test() {
    if (_testing) co_return;
    QPointer<SettingsPage> self(this);
    const std::string key = _key->text().trimmed().toStdString();
    const AiSettings settings = _currentSettings();
    _testing = true;
    _resultMessage.reset();
    _render();
    std::optional<std::string> outcome;
    // With neither a typed nor a stored key there is nothing to test with, so the hint is shown
    // without contacting the provider.
    if (key.empty() && !_state.ai().hasKey()) {
        outcome = tr("Enter an API key first (or save one) before testing.").toStdString();
    } else {
        try {
            if (!key.empty())
                outcome = co_await _state.ai().testConnection(settings, key);
            else
                outcome = co_await _state.ai().testConnectionWithStoredKey(settings);
        } catch (const std::exception& e) {
            // The exception's details go to the log, while the banner gets a general text. tr() is
            // static, so this works even if the page is gone by now.
            Log::err("Connection test failed", e);
            outcome = tr("Unexpected error contacting the AI provider.").toStdString();
        }
    }
    if (!self) co_return;
    _testing = false;
    _showResult(!outcome.has_value(),
                outcome ? coreText(*outcome) : tr("Connection OK — the endpoint responded."));
}

// Removes the stored key through the same call as _save(). It shares the _saving flag, so the two
// can't overlap.
QCoro::Task<> SettingsPage::_clearKey() {
    if (_saving) co_return;
    QPointer<SettingsPage> self(this);
    _saving = true;
    _render();
    std::optional<QString> failure;
    try {
        // The empty string, unlike nullopt, asks for the key to be removed. The form's current
        // values are passed along with it, so pending edits are saved at the same time.
        QCoro::Task<> removing = _state.saveAiSettings(_currentSettings(), std::string());
        co_await removing;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    _saving = false;
    if (failure) {
        _showResult(false, tr("Could not save settings: ") + *failure);
        co_return;
    }
    _key->setText(QString());
    _resultMessage.reset();
    _render();
    SnackBar::show(this, tr("API key removed from secure storage."), 4000);
}

// Exports the bundle and reports success or failure in the snack bar, not in the banner, which
// belongs to the copilot form.
QCoro::Task<> SettingsPage::_exportDiagnostics() {
    if (_exporting) co_return;
    QPointer<SettingsPage> self(this);
    _exporting = true;
    _render();
    QString message;
    try {
        const std::string path = co_await Diagnostics::exportBundle(_appInfo, _reveal);
        message = tr("Diagnostics saved and revealed:\n") + QString::fromStdString(path);
    } catch (const std::exception& e) {
        message = tr("Could not export diagnostics: ") + QString::fromUtf8(e.what());
    }
    // message is a local and could be built without the page. From here on members are used, so
    // the page has to exist.
    if (!self) co_return;
    _exporting = false;
    _render();
    SnackBar::show(this, message);
}

}  // namespace vantorra
