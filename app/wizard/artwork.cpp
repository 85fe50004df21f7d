/*
 * Renders the wizard's SVG resources into images. Render registers the compiled-in resources once,
 * then draws an SVG onto a transparent premultiplied image of the requested size. GridIcon renders
 * each grid icon on first request and keeps it in a static cache. Picture renders again on every
 * call. ModuleTypeIconIndex maps a module-type word to a grid icon index.
 */
#include "app/wizard/artwork.h"

#include <QPainter>
#include <QSvgRenderer>
#include <array>

// Resources of a static library must be registered by name, outside any namespace.
static void RegisterWizardResources() { Q_INIT_RESOURCE(wizard); }

namespace orva::wizard {
namespace {

// The order matches the icon indexes, and each file name begins with its own index.
constexpr std::array<const char*, kGridIconCount> kIconFiles = {
    "00-application", "01-package",      "02-database",     "03-window",    "04-clock-red",
    "05-check-green", "06-chart-failed", "07-clock-queued", "08-cross-red", "09-gears"};

QImage Render(const QString& resource, QSize size) {
  // A function-local static runs the registration exactly once, before the first SVG is loaded.
  static const bool registered = [] {
    RegisterWizardResources();
    return true;
  }();
  (void)registered;
  QSvgRenderer renderer(resource);
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  // An unreadable SVG still yields a transparent image of the requested size, never a null one.
  if (!renderer.isValid()) return image;
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter);
  return image;
}

}  // namespace

// Images rather than pixmaps are kept: they may outlive the application object.
QImage GridIcon(int index) {
  // Out-of-range indexes, such as the -1 from ModuleTypeIconIndex, give a null image, which
  // DrawIcon skips.
  if (index < 0 || index >= kGridIconCount) return {};
  static std::array<QImage, kGridIconCount> cache;
  QImage& icon = cache[static_cast<size_t>(index)];
  // A null entry means the icon has not been rendered yet. A failed render is cached as a
  // transparent image and is not retried.
  if (icon.isNull()) {
    icon = Render(QStringLiteral(":/orva/icons/%1.svg").arg(QLatin1String(kIconFiles[index])),
                  QSize(16, 16));
  }
  return icon;
}

QPixmap Picture(TPicture picture) {
  switch (picture) {
    case TPicture::UpdateFlag:
      return QPixmap::fromImage(Render(":/orva/flag-green.svg", {33, 33}));
    case TPicture::Success:
      return QPixmap::fromImage(Render(":/orva/success.svg", {33, 33}));
    case TPicture::Failure:
      return QPixmap::fromImage(Render(":/orva/failure.svg", {33, 33}));
    case TPicture::Logo:
      return QPixmap::fromImage(Render(":/orva/logo.svg", {55, 25}));
  }
  return {};
}

int ModuleTypeIconIndex(std::string_view moduleType) {
  // "installer" and "exe" share the application icon, and "service" uses the gears at index 9.
  if (moduleType == "installer" || moduleType == "exe") return 0;
  if (moduleType == "dll") return 1;
  if (moduleType == "database") return 2;
  if (moduleType == "viewer") return 3;
  if (moduleType == "service") return 9;
  return -1;
}

}  // namespace orva::wizard
