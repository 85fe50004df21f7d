// The window's controls, placed as designed: client area 684 x 448, a step
// panel on the left, header, page container and button bar on the right.
#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStringListModel>
#include <QVBoxLayout>
#include <iterator>

#include "app/wizard/accessible_cells.h"
#include "app/wizard/artwork.h"
#include "app/wizard/cell_delegates.h"
#include "app/wizard/copy_actions.h"
#include "app/wizard/grid_view.h"
#include "app/wizard/main_frm.h"
#include "app/wizard/module_check_list.h"
#include "app/wizard/overall_progress.h"
#include "app/wizard/progress_model.h"
#include "app/wizard/rich_text.h"

namespace orva::wizard {
namespace {

constexpr int kClientWidth = 684;
constexpr int kClientHeight = 448;
constexpr int kStepPanelWidth = 188;
constexpr int kHeaderHeight = 66;
constexpr int kButtonBarHeight = 52;
// The width shared by the header, the page container and the button bar: 684 - 188 = 496 pixels,
// so all three sit flush against the step panel's right edge.
constexpr int kRightWidth = kClientWidth - kStepPanelWidth;
const QColor kSilver(192, 192, 192);

// Tahoma where the machine has it, else the closest sans-serif we know of.
QFont WizardFont(qreal points, bool bold = false) {
  // Chosen once, on the first call, and reused by every later font. The first candidate the font
  // database lists wins; when none is installed the family stays empty and the sans-serif style
  // hint below is all Qt has to go on.
  static const QString family = [] {
    const QStringList families = QFontDatabase::families();
    for (const char* candidate :
         {"Tahoma", "DejaVu Sans Condensed", "Liberation Sans", "DejaVu Sans", "Noto Sans"}) {
      if (families.contains(QLatin1String(candidate))) return QString::fromLatin1(candidate);
    }
    return QString();
  }();
  QFont font(family);
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

// A fixed light background needs its dark text fixed with it: under a dark
// theme the inherited text colour is near-white.
void SetLightBackground(QWidget& widget, const QColor& colour) {
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Window, colour);
  palette.setColor(QPalette::WindowText, Qt::black);
  // Disabled text gets a mid grey, so a disabled label on the light band still looks disabled
  // instead of keeping full black.
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(96, 96, 96));
  widget.setPalette(palette);
}

// Without autoFillBackground the palette's Window colour is never painted. Callers pass an empty
// rectangle when a layout places the band.
QWidget* Band(QWidget* parent, const QRect& geometry, const QColor& colour) {
  auto* band = new QWidget(parent);
  band->setGeometry(geometry);
  band->setAutoFillBackground(true);
  SetLightBackground(*band, colour);
  return band;
}

QLabel* Label(QWidget* parent, const QString& text, QPoint at, const QFont& font) {
  auto* label = new QLabel(text, parent);
  label->setFont(font);
  label->move(at);
  // Fits the label to its text and font, so callers give only the top-left corner.
  label->adjustSize();
  return label;
}

// A screen reader names `control` after `label`: the buddy link for the
// relation, the name itself for the views that would otherwise read their
// current value as their name.
void Names(QLabel* label, QWidget* control) {
  // The accessible name is copied from the label's text at this moment, so the label must already
  // carry its final text.
  label->setBuddy(control);
  control->setAccessibleName(label->text());
}

QLabel* PictureLabel(QWidget* parent, TPicture picture, const QRect& geometry) {
  auto* label = new QLabel(parent);
  label->setPixmap(Picture(picture));
  label->setGeometry(geometry);
  return label;
}

// The dotted grey line that joins the step lights.
class TDottedLine final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // The widget is one pixel wide (25, 33, 1, 95), so this one vertical line fills it; height() - 1
  // keeps the last dot inside the widget.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(QPen(QColor(128, 128, 128), 1, Qt::DotLine));
    painter.drawLine(0, 0, 0, height() - 1);
  }
};

}  // namespace

// Order matters: the pages read environment_ for the mirror entries, the step labels read the font
// set here, and the tab chain below needs controls from both the pages and the button bar.
void TMainFrm::CreateControls() {
  setWindowTitle(QStringLiteral("ORVA Installer"));
  // Only the listed hints are shown, so the title bar has no maximise or minimise button;
  // setFixedSize below keeps the size.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(kClientWidth, kClientHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // The available area's centre minus the window's own centre gives a top-left that centres the
    // window. For example, a 1920 x 1040 area has centre (959, 519); the window's centre is (341,
    // 223); the window lands at (618, 296). With no primary screen the position is left alone.
    move(screen->availableGeometry().center() - rect().center());
  }
  // Set before any child exists, so every child inherits the 8 pt font, and font() in the page
  // builders returns it.
  setFont(WizardFont(8));
  setAutoFillBackground(true);
  SetLightBackground(*this, QColor(240, 240, 240));  // the button face

  CreateStepPanel();
  CreateHeader();
  CreateButtonBar();
  CreatePages();

  // The keyboard goes through the page's controls first, then the buttons.
  QWidget* const chain[] = {MetaCbx,     MainModuleICBX, ModulesCLBX, ServerNameEdt,
                            DataBaseEdt, btnLeft,        btnRight};
  // Each pair links one control to the next. Controls on hidden pages are skipped by Qt's focus
  // chain, so Tab moves only through the visible page and then the two buttons.
  for (size_t i = 1; i < std::size(chain); ++i) setTabOrder(chain[i - 1], chain[i]);
}

// Pages without an input control (progress, complete) leave the focus where it is.
void TMainFrm::FocusPage() {
  QWidget* first = nullptr;
  const QWidget* page = MainPageControl->currentWidget();
  if (page == tabMirror) first = MetaCbx;
  if (page == tabSelectModules)
    first = MainModuleICBX->isEnabled() ? static_cast<QWidget*>(MainModuleICBX) : ModulesCLBX;
  if (page == tabDataBase) first = ServerNameEdt;
  if (first != nullptr) first->setFocus(Qt::OtherFocusReason);
}

void TMainFrm::CreateStepPanel() {
  QWidget* panel = Band(this, {0, 0, kStepPanelWidth, kClientHeight}, QColor(243, 243, 243));
  // A three-pixel silver edge at x = 185 separates the panel from the right-hand side.
  Band(panel, {kStepPanelWidth - 3, 0, 3, kClientHeight}, kSilver);
  (new TDottedLine(panel))->setGeometry(25, 33, 1, 95);

  // light holds the address of the member pointer, so the loop can fill P1 to P5 directly.
  struct Step {
    QFrame** light;
    int lightY;
    const char* caption;
    int labelY;
  };
  const Step steps[] = {{&P1, 27, "Mirror", 26},
                        {&P2, 50, "Select Modules", 52},
                        {&P3, 74, "DataBase Settings", 76},
                        {&P4, 98, "Downloading and Installing", 100},
                        {&P5, 122, "Complete", 124}};
  for (const Step& step : steps) {
    auto* light = new QFrame(panel);
    light->setGeometry(16, step.lightY, 17, 16);
    light->setAutoFillBackground(true);
    QPalette palette = light->palette();
    // The designed colours: the first step lit.
    palette.setColor(QPalette::Window, step.light == &P1 ? QColor(0, 223, 0) : kSilver);
    light->setPalette(palette);
    *step.light = light;
    // The light says by colour alone which step is current; its name and
    // description say it in words (SelectLight keeps the description true).
    light->setAccessibleName(QString::fromLatin1(step.caption));
    // Only the first light starts with a description, matching its green colour.
    if (step.light == &P1) light->setAccessibleDescription(QStringLiteral("Current step"));
    Label(panel, QString::fromLatin1(step.caption), {39, step.labelY}, font());
  }
  PictureLabel(panel, TPicture::Logo, {6, 410, 55, 25});
}

void TMainFrm::CreateHeader() {
  QWidget* header =
      Band(this, {kStepPanelWidth, 0, kRightWidth, kHeaderHeight}, QColor(226, 226, 226));
  Band(header, {0, kHeaderHeight - 1, kRightWidth, 1}, kSilver);
  Label(header, QStringLiteral("Installation"), {15, 14}, WizardFont(8, true));
  lblPageCaption = new QLabel(header);
  // lblPageCaption starts empty.
  lblPageCaption->setGeometry(15, 33, 469, 25);
  lblPageCaption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TMainFrm::CreateButtonBar() {
  QWidget* bar =
      Band(this, {kStepPanelWidth, kClientHeight - kButtonBarHeight, kRightWidth, kButtonBarHeight},
           QColor(240, 240, 240));
  Band(bar, {0, 0, kRightWidth, 1}, kSilver);
  lblStatus = new QLabel(bar);
  // It ends at x = 320, left of btnLeft at 332, so long notices never run under the buttons.
  lblStatus->setGeometry(15, 4, 305, 44);  // room for three lines of notices
  lblStatus->setWordWrap(true);
  lblStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  lblStatus->hide();
  btnLeft = new QPushButton(bar);
  btnLeft->setGeometry(332, 15, 75, 25);
  // Without its own cursor the button would show the wait cursor that SetBusy puts on the window,
  // although it still takes clicks while a step runs.
  btnLeft->setCursor(Qt::ArrowCursor);  // usable while the window shows the wait cursor
  btnRight = new QPushButton(bar);
  btnRight->setGeometry(412, 15, 75, 25);
  for (QPushButton* button : {btnLeft, btnRight}) {
    // Neither is a default or cancel button: Enter and Escape do nothing.
    button->setAutoDefault(false);
    button->setDefault(false);
    // Both buttons share the same click slot.
    connect(button, &QPushButton::clicked, this, &TMainFrm::btnRightClick);
  }
}

void TMainFrm::CreatePages() {
  MainPageControl = new QStackedWidget(this);
  // The container fills the gap between header and button bar: 448 - 66 - 52 = 330 pixels high.
  MainPageControl->setGeometry(kStepPanelWidth, kHeaderHeight, kRightWidth,
                               kClientHeight - kHeaderHeight - kButtonBarHeight);
  // The "tag" property carries the page tag. The stack index follows the order of the calls:
  // mirror, modules, database, progress, complete.
  const auto page = [this](int32_t tag) {
    QWidget* tab = Band(MainPageControl, {}, Qt::white);
    tab->setProperty("tag", tag);
    MainPageControl->addWidget(tab);
    return tab;
  };
  const QFont bold = WizardFont(8, true);

  tabMirror = page(PAGE_MIRROR);
  QLabel* servers = Label(tabMirror, QStringLiteral("Servers"), {15, 16}, bold);
  MetaCbx = new QComboBox(tabMirror);
  Names(servers, MetaCbx);
  MetaCbx->setGeometry(15, 35, 466, 21);
  // The item data is the mirror address. MirrorNext refuses an empty one and names it Working for
  // index 0 and Development otherwise, so this order must stay.
  MetaCbx->addItem(QStringLiteral("Working Mirror(Select for standart customer setup)"),
                   QString::fromStdString(environment_.Settings.WorkingMirror));
  MetaCbx->addItem(QStringLiteral("Development Mirror(For only test and develop)"),
                   QString::fromStdString(environment_.Settings.DevelopmentMirror));
  // Nothing is preselected; MirrorNext fails with "Please select a download server." until the
  // user picks one.
  MetaCbx->setCurrentIndex(-1);

  tabSelectModules = page(PAGE_SELECT_MODULE);
  QLabel* mainModule = Label(tabSelectModules, QStringLiteral("Main Module"), {16, 14}, bold);
  MainModuleICBX = new QComboBox(tabSelectModules);
  MainModuleICBX->setGeometry(15, 29, 469, 21);
  Names(mainModule, MainModuleICBX);
  QLabel* custom =
      Label(tabSelectModules, QStringLiteral("Select custom modules"), {18, 58}, font());
  ModulesCLBX = new TModuleCheckList(tabSelectModules);
  ModulesCLBX->setGeometry(16, 74, 468, 234);
  Names(custom, ModulesCLBX);
  // Long descriptions end in "…" (whole in the entry's tooltip), never behind
  // a horizontal scroll bar.
  ModulesCLBX->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ModulesCLBX->setTextElideMode(Qt::ElideRight);
  ModulesCLBX->setItemDelegate(new TViewWidthDelegate(ModulesCLBX));

  tabDataBase = page(PAGE_DATABASE);
  QLabel* serverName = Label(tabDataBase, QStringLiteral("Server Name"), {26, 22}, font());
  ServerNameEdt = new QLineEdit(tabDataBase);
  ServerNameEdt->setGeometry(24, 36, 241, 21);
  Names(serverName, ServerNameEdt);
  QLabel* databaseName = Label(tabDataBase, QStringLiteral("Database"), {26, 62}, font());
  DataBaseEdt = new QLineEdit(tabDataBase);
  DataBaseEdt->setGeometry(24, 76, 241, 21);
  Names(databaseName, DataBaseEdt);

  tabDownloadingAndInstalling = page(PAGE_DOWN_AND_INST);
  DIViewModel = new TProgressModel(this);
  DIView = new TGridView(tabDownloadingAndInstalling);
  // The view shows the progress model through a TAccessibleCells wrapper.
  DIView->setModel(new TAccessibleCells(DIViewModel, AccessibleProgressCell, DIView));
  DIView->setAccessibleName(QStringLiteral("Modules"));
  // 21 + 391 + 84 = 496, the full page width kRightWidth; the error column is given 0.
  DIView->SetColumnWidths({21, 391, 84, 0}, DIViewDescription);
  moduleTypeDelegate_ = new TModuleTypeDelegate(DIView);
  descriptionDelegate_ = new TRichTextDelegate(DIView);
  statusDelegate_ = new TStatusDelegate(DIView);
  // The error column keeps the view's default delegate.
  DIView->setItemDelegateForColumn(DIViewModuleType, moduleTypeDelegate_);
  DIView->setItemDelegateForColumn(DIViewDescription, descriptionDelegate_);
  DIView->setItemDelegateForColumn(DIViewStatus, statusDelegate_);
  QWidget* overall = Band(tabDownloadingAndInstalling, {}, Qt::white);
  // The strip keeps a fixed 26 pixels; the layout below gives all remaining height to the grid
  // through its stretch of 1.
  overall->setFixedHeight(26);
  lblOverall = new QLabel(overall);
  OverallBar = new QProgressBar(overall);
  auto* overallLayout = new QHBoxLayout(overall);
  overallLayout->setContentsMargins(8, 4, 8, 4);
  overallLayout->addWidget(lblOverall);
  overallLayout->addWidget(OverallBar, 1);
  // Owned by the window through its parent and never stored.
  new TOverallProgress(*DIViewModel, *lblOverall, *OverallBar, *DIView, this);
  auto* gridLayout = new QVBoxLayout(tabDownloadingAndInstalling);
  gridLayout->setContentsMargins(0, 0, 0, 0);
  gridLayout->setSpacing(0);
  gridLayout->addWidget(overall);
  gridLayout->addWidget(DIView, 1);

  tabComplete = page(PAGE_COMPLETE);
  CreateCompletePage();
}

void TMainFrm::CreateCompletePage() {
  const QFont bold = WizardFont(8, true);
  const QFont large = WizardFont(16);
  // A height of 0 sets no fixed height, so the layout decides it; only NotSuccessPanel uses this,
  // so that it can grow.
  const auto panel = [this](int height) {
    QWidget* result = Band(tabComplete, {}, Qt::white);
    if (height > 0) result->setFixedHeight(height);
    return result;
  };

  // Left visible: when a run has no parts, InstallDone jumps straight to the complete page and the
  // "up to date" panel is what shows. DownAndInstNext hides it and shows the success or the error
  // panel instead.
  UpdatePanel = panel(97);
  PictureLabel(UpdatePanel, TPicture::UpdateFlag, {16, 20, 33, 33});
  Label(UpdatePanel, QStringLiteral("Update Succedded"), {55, 23}, large);
  Label(UpdatePanel, QStringLiteral("All modules are up to date.."), {16, 59}, bold);

  SuccessPanel = panel(97);
  PictureLabel(SuccessPanel, TPicture::Success, {16, 20, 33, 33});
  Label(SuccessPanel, QStringLiteral("Install Succeeded"), {55, 23}, large);
  Label(SuccessPanel, QStringLiteral("The software was succesfully installed."), {16, 59}, bold);
  SuccessPanel->hide();

  NotSuccessPanel = panel(0);
  QWidget* strip = Band(NotSuccessPanel, {}, Qt::white);
  strip->setFixedHeight(89);
  PictureLabel(strip, TPicture::Failure, {16, 28, 33, 33});
  Label(strip, QStringLiteral("Installation not successful."), {55, 31}, large);
  Label(strip, QStringLiteral("Errors:"), {16, 67}, bold);
  // DownAndInstNext fills this model with the run's listed errors.
  ErrorViewModel = new QStringListModel(this);
  ErrorView = new TGridView(NotSuccessPanel);
  ErrorView->setModel(new TAccessibleCells(ErrorViewModel, AccessibleErrorCell, ErrorView));
  ErrorView->setAccessibleName(QStringLiteral("Errors"));
  ErrorView->SetColumnWidths({0}, 0);
  errorDelegate_ = new TRichTextDelegate(ErrorView);
  ErrorView->setItemDelegateForColumn(0, errorDelegate_);
  auto* errorLayout = new QVBoxLayout(NotSuccessPanel);
  errorLayout->setContentsMargins(0, 0, 0, 0);
  errorLayout->setSpacing(0);
  errorLayout->addWidget(strip);
  auto* listLayout = new QHBoxLayout;
  listLayout->setContentsMargins(55, 0, 0, 10);
  listLayout->addWidget(ErrorView);
  errorLayout->addLayout(listLayout, 1);
  NotSuccessPanel->hide();

  // Errors can be taken away: selected and copied, or all of them.
  AddCopyActions(*ErrorView, [](const QModelIndex& row) {
    // Rows hold rich text; the copy actions turn them into plain text first.
    return RichTextPlain(row.data(Qt::DisplayRole).toString().toStdString());
  });

  OutcomeBar = Band(tabComplete, {}, Qt::white);
  OutcomeBar->setFixedHeight(32);
  lblSummary = new QLabel(OutcomeBar);
  lblSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lblSummary->setWordWrap(true);  // two lines beside the buttons when it must
  btnDetails = new QPushButton(QStringLiteral("Details"), OutcomeBar);
  btnDetails->setAutoDefault(false);
  connect(btnDetails, &QPushButton::clicked, this, &TMainFrm::OpenDetails);
  btnOpenLog = new QPushButton(QStringLiteral("Open log"), OutcomeBar);
  btnOpenLog->setAutoDefault(false);
  connect(btnOpenLog, &QPushButton::clicked, this, &TMainFrm::OpenLog);
  auto* outcomeLayout = new QHBoxLayout(OutcomeBar);
  outcomeLayout->setContentsMargins(16, 0, 12, 4);
  outcomeLayout->addWidget(lblSummary, 1);
  outcomeLayout->addWidget(btnDetails);
  outcomeLayout->addWidget(btnOpenLog);
  OutcomeBar->hide();
  // The summary follows rows of the finished run that still change.
  connect(DIViewModel, &QAbstractItemModel::dataChanged, this, [this] {
    if (!OutcomeBar->isHidden()) ShowOutcome();
  });

  // Hidden panels take no room: the visible ones close up to the top.
  auto* stack = new QVBoxLayout(tabComplete);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  stack->addWidget(UpdatePanel);
  stack->addWidget(SuccessPanel);
  stack->addWidget(NotSuccessPanel, 1);
  stack->addStretch(0);
  stack->addWidget(OutcomeBar);
}

}  // namespace orva::wizard
