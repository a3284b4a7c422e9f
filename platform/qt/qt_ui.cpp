#include "platform/qt/qt_ui.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCursor>
#include <QCloseEvent>
#include <QColorDialog>
#include <QCompleter>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFocusEvent>
#include <QFileDialog>
#include <QFontDialog>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QIcon>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QProxyStyle>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QPointer>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOption>
#include <QStyleFactory>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace platform::qt {

using ui::TComponent;
using ui::TComponentKind;
using ui::TProp;

namespace {

QString Q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

std::string S(const QString& s) {
    return s.toStdString();
}

// The forms were laid out at 96 DPI for this UI font. Installed faces with
// the same widths take its place: Liberation Sans (metric-compatible with the
// classic sans-serif UI faces), else DejaVu Sans Condensed, which comes close.
constexpr std::string_view kDesignFontName = "Tahoma";
const QStringList& UiFaces() {
    static const QStringList faces{QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans Condensed")};
    return faces;
}

// The fixed-pitch face the forms name, and installed faces of the same widths.
constexpr std::string_view kDesignFixedFontName = "Courier New";
const QStringList& FixedFaces() {
    static const QStringList faces{QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")};
    return faces;
}

QFont MakeFont(const ui::TFont& f) {
    QFont font;
    if (f.Name.empty() || f.Name == kDesignFontName)
        font.setFamilies(UiFaces());
    else if (f.Name == kDesignFixedFontName)
        font.setFamilies(FixedFaces());
    else
        font.setFamilies({Q(f.Name), UiFaces().front()});
    // A point of the model is a point at 96 DPI: given in pixels, text keeps
    // the size the geometry was laid out for on any screen.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround((f.Size > 0 ? f.Size : 8) * 96.0 / 72.0))));
    // Unhinted advances: the widths the layout test measures are the widths
    // every display draws.
    font.setHintingPreference(QFont::PreferVerticalHinting);
    font.setBold(f.Bold);
    font.setItalic(f.Italic);
    font.setUnderline(f.Underline);
    font.setStrikeOut(f.StrikeOut);
    return font;
}

QColor MakeColor(ui::TColor c) {
    // The model's colours are 0x00BBGGRR.
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

// "JPEG|*.jpg;*.jpeg|All|*.*" becomes "JPEG (*.jpg *.jpeg);;All (*.*)".
QString MakeFilter(const std::string& filter, int index, QString* selected) {
    QStringList parts = Q(filter).split(QLatin1Char('|'));
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString masks = parts[i + 1];
        masks.replace(QLatin1Char(';'), QLatin1Char(' '));
        entries << parts[i] + QStringLiteral(" (") + masks + QLatin1Char(')');
    }
    if (selected && index >= 1 && index <= entries.size())
        *selected = entries[index - 1];
    return entries.join(QStringLiteral(";;"));
}

// The local files among dropped or copied URLs.
base::TStringList LocalFiles(const QList<QUrl>& urls) {
    base::TStringList files;
    for (const QUrl& url : urls)
        if (url.isLocalFile())
            files.push_back(S(url.toLocalFile()));
    return files;
}

// Fusion looks the same on every desktop, so what the layout test measures is
// what the user sees. Tabs get the narrow padding of the old toolkit's tabs.
class TClassicStyle : public QProxyStyle {
public:
    TClassicStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (metric == PM_TabBarTabHSpace)
            return kTabPadding;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

private:
    static constexpr int kTabPadding = 12;
};

// A list box in columns: the tab-separated parts of an item are drawn from
// their column's stop, each cut with "…" where the next column with text
// begins; parts beyond the last stop go into the last column.
class TColumnsDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void SetStops(std::vector<int> stops) { m_stops = std::move(stops); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        QStringList parts = opt.text.split(QLatin1Char('\t'));
        const auto columns = static_cast<qsizetype>(m_stops.size());
        if (parts.size() > columns)
            parts = parts.mid(0, columns - 1) << parts.mid(columns - 1).join(QLatin1Char(' '));
        opt.text.clear();
        QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);  // background and selection
        painter->save();
        painter->setFont(opt.font);
        painter->setPen(opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
        const QRect row = opt.rect;
        for (qsizetype i = 0; i < parts.size(); ++i) {
            const int left = row.left() + m_stops[static_cast<std::size_t>(i)];
            int right = row.right();
            for (qsizetype j = i + 1; j < parts.size(); ++j)
                if (!parts[j].isEmpty()) {
                    right = row.left() + m_stops[static_cast<std::size_t>(j)] - kColumnGap;
                    break;
                }
            if (right <= left || parts[i].isEmpty())
                continue;
            const QRect cell(left, row.top(), right - left, row.height());
            painter->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter,
                              opt.fontMetrics.elidedText(parts[i], Qt::ElideRight, cell.width()));
        }
        painter->restore();
    }

private:
    static constexpr int kColumnGap = 4;
    std::vector<int> m_stops;
};

// Owner drawing on a widget's painter, in the widget's pixels.
class TPainterCanvas : public ui::TCanvas {
public:
    explicit TPainterCanvas(QPainter& painter) : m_painter(painter) {}
    void FillRect(const base::TRect& Rect, ui::TColor Color) override {
        m_painter.fillRect(QRect(Rect.Left, Rect.Top, Rect.Width(), Rect.Height()), MakeColor(Color));
    }
    void TextOut(int X, int Y, std::string_view Text) override {
        m_painter.drawText(QPoint(X, Y + m_painter.fontMetrics().ascent()), Q(Text));
    }
    base::TSize TextExtent(std::string_view Text) override {
        const QFontMetrics metrics = m_painter.fontMetrics();
        return {metrics.horizontalAdvance(Q(Text)), metrics.height()};
    }

private:
    QPainter& m_painter;
};

// A tab row whose tabs the program may draw: the style draws each tab's
// frame, the program what lies inside it.
class TOwnerDrawTabBar : public QTabBar {
public:
    explicit TOwnerDrawTabBar(TComponent& c) : m_component(c) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        if (!m_component.OnDrawTab) {
            QTabBar::paintEvent(event);
            return;
        }
        QPainter painter(this);
        TPainterCanvas canvas(painter);
        for (int i = 0; i < count(); ++i) {
            if (!isTabVisible(i))
                continue;
            QStyleOptionTab option;
            initStyleOption(&option, i);
            option.text.clear();
            style()->drawControl(QStyle::CE_TabBarTabShape, &option, &painter, this);
            // Inside the frame the style drew.
            const QRect inner = tabRect(i).adjusted(kFrame, kFrame, -kFrame, -kFrame);
            m_component.OnDrawTab(&m_component, canvas, i,
                                  base::Rect(inner.left(), inner.top(), inner.right() + 1, inner.bottom() + 1),
                                  i == currentIndex());
        }
    }

private:
    static constexpr int kFrame = 2;
    TComponent& m_component;
};

class TTabWidget : public QTabWidget {
public:
    TTabWidget(QWidget* parent, TComponent& c) : QTabWidget(parent) { setTabBar(new TOwnerDrawTabBar(c)); }
};

}  // namespace

// An outline that inverts what lies below it, so it shows on any picture.
// The mouse goes through it to the controls below.
class TShapeWidget : public QWidget {
public:
    explicit TShapeWidget(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setCompositionMode(QPainter::RasterOp_NotDestination);
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

// A list box whose items the user may drag onto one another (the program
// moves them) and whose selected item reports a click again, as the old
// toolkit's list did. The drag is followed with the mouse alone: the
// program needs only where it started and where it ended.
class TListWidget : public QListWidget {
public:
    TListWidget(QWidget* parent, TComponent& c) : QListWidget(parent), m_c(c) {
        connect(this, &QListWidget::currentRowChanged, this, [this] { m_rowChanged = true; });
    }
    std::function<void(int row)> OnReclick;
    std::function<void(int from, int to)> OnDropped;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        m_rowChanged = false;
        m_dragFrom = event->button() == Qt::LeftButton ? indexAt(event->position().toPoint()).row() : -1;
        m_dragging = false;
        m_pressAt = event->position().toPoint();
        QListWidget::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (m_dragFrom >= 0 && m_c.OnDragDrop && (event->buttons() & Qt::LeftButton)) {
            if (!m_dragging &&
                (event->position().toPoint() - m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
                m_dragging = true;
                viewport()->setCursor(Qt::DragMoveCursor);
            }
            if (m_dragging)
                return;  // the selection stays on the dragged item
        }
        QListWidget::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        const bool dragged = m_dragging;
        const int from = m_dragFrom;
        m_dragging = false;
        m_dragFrom = -1;
        if (dragged) {
            viewport()->unsetCursor();
            // Let go outside the list, the drag is given up; inside it, below
            // the last item means the end.
            const QPoint at = event->position().toPoint();
            if (OnDropped && viewport()->rect().contains(at))
                OnDropped(from, indexAt(at).row());
            return;
        }
        QListWidget::mouseReleaseEvent(event);
        const int row = indexAt(event->position().toPoint()).row();
        if (!m_rowChanged && row >= 0 && row == from && row == currentRow() && OnReclick)
            OnReclick(row);
    }

private:
    TComponent& m_c;
    bool m_rowChanged = false;
    bool m_dragging = false;
    int m_dragFrom = -1;
    QPoint m_pressAt;
};

// A tree view whose nodes carry their place in the model's flat list; a
// click on the selected node reports it again.
class TTreeWidget : public QTreeWidget {
public:
    explicit TTreeWidget(QWidget* parent) : QTreeWidget(parent) {
        setHeaderHidden(true);
        connect(this, &QTreeWidget::currentItemChanged, this, [this] { m_changed = true; });
    }
    static constexpr int kIndexRole = Qt::UserRole;
    std::function<void(int index)> OnReclick;

    static int IndexOf(const QTreeWidgetItem* item) { return item ? item->data(0, kIndexRole).toInt() : -1; }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        m_changed = false;
        QTreeWidget::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        QTreeWidget::mouseReleaseEvent(event);
        QTreeWidgetItem* item = itemAt(event->position().toPoint());
        if (!m_changed && item && item == currentItem() && OnReclick)
            OnReclick(IndexOf(item));
    }

private:
    bool m_changed = false;
};

// The window of one form: closing and Escape go through the model, so its
// close query and Cancel button decide; dropped files reach the form.
class TFormWidget : public QDialog {
public:
    explicit TFormWidget(ui::TForm& form) : m_form(form) {}
    /// Told where the user (or the window manager) put the window.
    std::function<void(QPoint)> OnMoved;
    /// Told the window's new size.
    std::function<void(QSize)> OnResized;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QDialog::resizeEvent(event);
        if (OnResized && isVisible())
            OnResized(event->size());
    }
    void moveEvent(QMoveEvent* event) override {
        QDialog::moveEvent(event);
        if (OnMoved && isVisible())
            OnMoved(pos());
    }
    void changeEvent(QEvent* event) override {
        QDialog::changeEvent(event);
        if (event->type() == QEvent::ActivationChange && isActiveWindow())
            m_form.Activate();
    }
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        m_form.Close();
    }
    // Escape. The old toolkit closes a form on it only through a button
    // marked Cancel: a form without one, the main window among them, stays,
    // unless the form asks to be closed by it.
    void reject() override {
        for (TComponent* c : m_form.Components())
            if (ui::IsButtonKind(c->Kind()) && c->Cancel() && c->Visible() && c->Enabled()) {
                c->Click();
                return;
            }
        if (m_form.CloseOnEscape())
            m_form.Close();
    }
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (m_form.AcceptFiles() && event->mimeData()->hasUrls())
            event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override {
        const base::TStringList files = LocalFiles(event->mimeData()->urls());
        event->acceptProposedAction();
        m_form.DropFiles(files);
    }

private:
    ui::TForm& m_form;
};

// Events of chosen widgets handed to the components they show.
class TComponentFilter : public QObject {
public:
    void Watch(QObject* widget, TComponent& c) {
        m_watched[widget] = &c;
        widget->installEventFilter(this);
        QObject::connect(widget, &QObject::destroyed, this, [this, widget] { m_watched.erase(widget); });
    }

protected:
    /// The component of a watched widget; nullptr for any other.
    TComponent* ComponentOf(QObject* widget) const {
        const auto it = m_watched.find(widget);
        return it == m_watched.end() ? nullptr : it->second;
    }

private:
    std::map<QObject*, TComponent*> m_watched;
};

// Typed keys and leaving the control, for the controls whose handlers
// watch them (Enter in a combo box, leaving an edit). An editable combo box
// keeps the focus itself and hands keys to its edit part directly, so the
// combo box is watched, not the part.
class TKeyFilter : public TComponentFilter {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        TComponent* c = ComponentOf(watched);
        if (!c)
            return false;
        if (event->type() == QEvent::FocusOut) {
            // The focus going to another control of the window. A list
            // dropping down, another window or a box coming to the front
            // leaves the control where it is, as the old toolkit saw it.
            switch (static_cast<QFocusEvent*>(event)->reason()) {
            case Qt::PopupFocusReason:
            case Qt::ActiveWindowFocusReason:
            case Qt::MenuBarFocusReason: return false;
            default: c->Exit(); return false;
            }
        }
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            int code = 0;
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                code = 13;
            else if ((key->modifiers() & Qt::ControlModifier) && key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z)
                code = key->key() - Qt::Key_A + 1;  // Ctrl+V is 22, whatever text the platform sends
            else if (!key->text().isEmpty())
                code = key->text().at(0).unicode();
            else
                return false;
            c->KeyPress(code);
            return code == 0;  // a handler that clears the key swallows it
        }
        return false;
    }
};

// The mouse on controls that have no click of their own (pictures, panels,
// labels, edits): a press reports the button and where, the moves while it
// is held and its release follow (also beyond the control's edges), and
// letting the left button go over the control clicks it. Every press ends
// in a release: when the window loses the focus or the control is hidden
// while the button is held (a box came up, the pointer was taken away),
// the release is reported where the pointer was last, so no drag is left
// open waiting for a release that never comes.
class TMouseFilter : public TComponentFilter {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        TComponent* c = ComponentOf(watched);
        if (!c)
            return false;
        const QEvent::Type type = event->type();
        if (type == QEvent::WindowDeactivate || type == QEvent::Hide) {
            if (m_held && m_held->Widget == watched) {
                const THeld held = *m_held;
                m_held.reset();
                c->UserMouseUp(held.Button, held.At.x(), held.At.y());
            }
            return false;
        }
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove &&
            type != QEvent::MouseButtonDblClick)
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->position().toPoint();
        ui::TMouseButton button = ui::TMouseButton::mbLeft;
        if (mouse->button() == Qt::RightButton)
            button = ui::TMouseButton::mbRight;
        else if (mouse->button() == Qt::MiddleButton)
            button = ui::TMouseButton::mbMiddle;
        if (type == QEvent::MouseButtonPress) {
            if (!m_held)
                m_held = THeld{static_cast<QWidget*>(watched), button, at};
            c->UserMouseDown(button, at.x(), at.y());
        } else if (type == QEvent::MouseButtonDblClick) {
            c->UserDblClick();
        } else if (type == QEvent::MouseMove) {
            if (mouse->buttons() != Qt::NoButton) {
                if (m_held && m_held->Widget == watched)
                    m_held->At = at;
                c->UserMouseMove(at.x(), at.y());
            }
        } else {
            if (m_held && m_held->Widget == watched && m_held->Button == button)
                m_held.reset();
            c->UserMouseUp(button, at.x(), at.y());
            if (mouse->button() == Qt::LeftButton && static_cast<QWidget*>(watched)->rect().contains(at))
                c->Click();
        }
        return false;
    }

private:
    // The press whose release is still to come.
    struct THeld {
        QPointer<QWidget> Widget;
        ui::TMouseButton Button;
        QPoint At;
    };
    std::optional<THeld> m_held;
};

// Arrow keys typed into a window whose form takes them: they reach the form
// first unless the focus is on a control that uses arrows itself (text,
// lists, spin boxes, sliders), as the old toolkit's dialog keys did.
class TDialogKeyFilter : public QObject {
public:
    TDialogKeyFilter(ui::TForm& form, QWidget* window) : m_form(form), m_window(window) {
        QApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !m_form.OnDialogKey)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != m_window)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        int code = 0;
        switch (key->key()) {
        case Qt::Key_Left: code = ui::kVkLeft; break;
        case Qt::Key_Up: code = ui::kVkUp; break;
        case Qt::Key_Right: code = ui::kVkRight; break;
        case Qt::Key_Down: code = ui::kVkDown; break;
        default: return false;
        }
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier))
            return false;
        for (QWidget* w = widget; w && w != m_window; w = w->parentWidget())
            if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QComboBox*>(w) ||
                qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QAbstractSlider*>(w) ||
                qobject_cast<QAbstractItemView*>(w))
                return false;
        m_form.DialogKey(code);
        return code == 0;
    }

private:
    ui::TForm& m_form;
    QWidget* m_window;
};

class QtUi::TFormView : public ui::IFormObserver {
public:
    explicit TFormView(ui::TForm& form) : m_form(form), m_window(std::make_unique<TFormWidget>(form)) {
        m_window->setAttribute(Qt::WA_DeleteOnClose, false);
        m_window->setObjectName(Q(form.Name()));
        // The model follows where the window is, so a move made by the
        // program afterwards starts from there, and nothing puts it back.
        m_window->OnMoved = [this](QPoint at) {
            if (m_updating)
                return;
            m_placedAt = at;
            m_form.SetBounds(at.x(), at.y(), m_form.Width(), m_form.Height());
        };
        m_window->OnResized = [this](QSize size) {
            if (m_updating || m_form.BorderStyle() != ui::TBorderStyle::Sizeable)
                return;
            m_form.UserResize(size.width(), size.height());
        };
        m_dialogKeys = std::make_unique<TDialogKeyFilter>(form, m_window.get());
        m_widgets[&form] = m_window.get();
        for (TComponent* c : form.Components())
            Build(*c);
        ApplyAll(form);
        for (TComponent* c : form.Components())
            ApplyAll(*c);
        form.SetObserver(this);
    }
    ~TFormView() override {
        m_form.SetObserver(nullptr);
        if (m_loop)
            m_loop->quit();
    }

    QWidget* WidgetOf(const TComponent& c) const {
        auto it = m_widgets.find(&c);
        return it == m_widgets.end() ? nullptr : it->second;
    }

    int RunModal() {
        if (m_form.ModalResult() != ui::kMrNone)
            return m_form.ModalResult();
        QEventLoop loop;
        m_loop = &loop;
        loop.exec(QEventLoop::DialogExec);
        m_loop = nullptr;
        return m_form.ModalResult();
    }

    void PropertyChanged(TComponent& c, TProp prop) override {
        m_updating = true;
        Apply(c, prop);
        m_updating = false;
    }

    void ComponentAdded(TComponent& c) override {
        m_updating = true;
        Build(c);
        ApplyAll(c);
        m_updating = false;
    }

private:
    QWidget* ParentWidget(const TComponent& c) {
        TComponent* parent = c.Parent();
        return parent ? WidgetOf(*parent) : m_window.get();
    }

    // Runs a user action on the model unless the widget is only following
    // a change the model made.
    template <typename Fn>
    auto User(Fn fn) {
        return [this, fn](auto&&... args) {
            if (!m_updating)
                fn(args...);
        };
    }

    // Widgets are owned by their Qt parent.
    template <typename W, typename Signal, typename Handler>
    W* Connected(W* widget, Signal signal, Handler handler) {
        QObject::connect(widget, signal, User(handler));
        return widget;
    }

    void Build(TComponent& c) {
        QWidget* parent = ParentWidget(c);
        QWidget* w = nullptr;
        switch (c.Kind()) {
        case TComponentKind::Form: return;
        case TComponentKind::Label: {
            auto* l = new QLabel(parent);
            l->setTextFormat(Qt::PlainText);  // a file name is not markup
            m_mouse.Watch(l, c);
            w = l;
            break;
        }
        case TComponentKind::Button:
        case TComponentKind::BitBtn:
        case TComponentKind::SpeedButton: {
            auto* b = new QPushButton(parent);
            b->setAutoDefault(false);
            b->setDefault(c.Default());
            QObject::connect(b, &QPushButton::clicked, User([&c](bool) { c.Click(); }));
            w = b;
            break;
        }
        case TComponentKind::CheckBox:
            w = Connected(new QCheckBox(parent), &QCheckBox::clicked, [&c](bool) { c.Click(); });
            break;
        case TComponentKind::RadioButton:
            // The model clears the other radio buttons of the parent itself.
            w = Connected(new QRadioButton(parent), &QRadioButton::clicked, [&c](bool) { c.Click(); });
            break;
        case TComponentKind::RadioGroup:
        case TComponentKind::GroupBox: w = new QGroupBox(parent); break;
        case TComponentKind::ComboBox:
            w = Connected(new QComboBox(parent), &QComboBox::activated, [&c](int i) { c.UserSelect(i); });
            m_keys.Watch(w, c);
            break;
        case TComponentKind::Edit:
            w = Connected(new QLineEdit(parent), &QLineEdit::textEdited, [&c](const QString& t) { c.UserEdit(S(t)); });
            m_keys.Watch(w, c);
            m_mouse.Watch(w, c);
            break;
        case TComponentKind::UpDown:
            w = Connected(new QSpinBox(parent), &QSpinBox::valueChanged, [&c](int v) { c.UserSetPosition(v); });
            break;
        case TComponentKind::Panel: {
            auto* f = new QFrame(parent);
            f->setFrameShape(QFrame::NoFrame);
            m_mouse.Watch(f, c);
            w = f;
            break;
        }
        case TComponentKind::PageControl: {
            auto* tabs = Connected(new TTabWidget(parent, c), &QTabWidget::currentChanged,
                                   [&c](int i) { c.UserSelect(i); });
            // Every tab stays in sight: when the captions are too long for
            // the row (a translation), they are shortened, never scrolled away.
            tabs->setUsesScrollButtons(false);
            tabs->setElideMode(Qt::ElideRight);
            // A click on a tab takes the focus to the tab row, as the old
            // page control took it: the control that had it is left there
            // and then, and the focus does not wander from the hidden page
            // into whatever control comes next.
            tabs->tabBar()->setFocusPolicy(Qt::StrongFocus);
            w = tabs;
            break;
        }
        case TComponentKind::TabSheet: {
            w = new QWidget();
            if (auto* tabs = qobject_cast<QTabWidget*>(parent))
                tabs->addTab(w, Q(c.Caption()));
            else
                w->setParent(parent);
            break;
        }
        case TComponentKind::ProgressBar: w = new QProgressBar(parent); break;
        case TComponentKind::TrackBar:
            w = Connected(new QSlider(Qt::Horizontal, parent), &QSlider::valueChanged,
                          [&c](int v) { c.UserSetPosition(v); });
            break;
        case TComponentKind::ListBox: {
            auto* l = Connected(new TListWidget(parent, c), &QListWidget::currentRowChanged,
                                [&c](int i) { c.UserSelect(i); });
            l->OnReclick = User([&c](int i) { c.UserSelect(i); });
            l->OnDropped = User([&c](int from, int to) { c.UserDragItem(from, to); });
            QObject::connect(l, &QListWidget::itemDoubleClicked, User([&c](QListWidgetItem*) { c.UserDblClick(); }));
            w = l;
            break;
        }
        case TComponentKind::CheckListBox: {
            auto* l = Connected(new QListWidget(parent), &QListWidget::currentRowChanged,
                                [&c](int i) { c.UserSelect(i); });
            QObject::connect(l, &QListWidget::itemChanged, User([&c, l](QListWidgetItem* item) {
                                 c.UserCheckItem(l->row(item), item->checkState() == Qt::Checked);
                             }));
            w = l;
            break;
        }
        case TComponentKind::Memo: {
            auto* m = new QPlainTextEdit(parent);
            QObject::connect(m, &QPlainTextEdit::textChanged, User([&c, m] { c.UserEdit(S(m->toPlainText())); }));
            w = m;
            break;
        }
        case TComponentKind::Image:
        case TComponentKind::PaintBox: {
            auto* l = new QLabel(parent);
            l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            m_mouse.Watch(l, c);
            w = l;
            break;
        }
        case TComponentKind::Shape: w = new TShapeWidget(parent); break;
        case TComponentKind::TreeView: {
            auto* t = new TTreeWidget(parent);
            QObject::connect(t, &QTreeWidget::currentItemChanged, User([&c](QTreeWidgetItem* item, QTreeWidgetItem*) {
                                 if (item) c.UserSelect(TTreeWidget::IndexOf(item));
                             }));
            t->OnReclick = User([&c](int i) { c.UserSelect(i); });
            w = t;
            break;
        }
        case TComponentKind::Timer: {
            auto* t = new QTimer(m_window.get());
            QObject::connect(t, &QTimer::timeout, [&c] { c.Tick(); });
            m_timers[&c] = t;
            return;
        }
        case TComponentKind::PopupMenu:
        case TComponentKind::OpenDialog:
        case TComponentKind::SaveDialog:
        case TComponentKind::FolderDialog: return;
        }
        // Found by its control's name, by tests and by accessibility tools.
        w->setObjectName(Q(c.Name()));
        m_widgets[&c] = w;
    }

    void ApplyAll(TComponent& c) {
        for (TProp p : {TProp::Caption, TProp::Hint, TProp::Input, TProp::Items, TProp::Text, TProp::Checked,
                        TProp::ItemIndex, TProp::Enabled, TProp::Bounds, TProp::Font, TProp::Color, TProp::Range,
                        TProp::Timer, TProp::Picture, TProp::Visible, TProp::Default})
            Apply(c, p);
    }

    void BuildRadioButtons(TComponent& c, QGroupBox* box) {
        for (QRadioButton* old : box->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly))
            delete old;
        const int count = static_cast<int>(c.Items().size());
        if (count == 0)
            return;
        // The style draws the caption above the frame, not in its line: the
        // first item starts below the frame's top edge.
        const int top = std::max(16, box->contentsRect().top() + 1);
        const int step = std::max(17, (c.Height() - top - 4) / count);
        for (int i = 0; i < count; ++i) {
            auto* r = new QRadioButton(Q(c.Items()[static_cast<std::size_t>(i)]), box);
            r->setAutoExclusive(true);
            r->setGeometry(8, top + i * step, std::max(0, c.Width() - 16), 17);
            r->show();
            QObject::connect(r, &QRadioButton::clicked, User([&c, i](bool) { c.UserSelect(i); }));
        }
    }

    void Apply(TComponent& c, TProp prop) {
        if (auto t = m_timers.find(&c); t != m_timers.end()) {
            if (prop == TProp::Timer) {
                t->second->setInterval(c.Interval());
                if (c.Enabled() && c.Interval() > 0)
                    t->second->start();
                else
                    t->second->stop();
            }
            return;
        }
        QWidget* w = WidgetOf(c);
        if (!w)
            return;
        switch (prop) {
        case TProp::Caption:
            if (c.Kind() == TComponentKind::Form) {
                w->setWindowTitle(Q(c.Caption()));
                ApplyWindowSize();
            }
            else if (auto* l = qobject_cast<QLabel*>(w); l && c.Kind() == TComponentKind::Label)
                ShowLabelText(c, l);
            else if (auto* b = qobject_cast<QAbstractButton*>(w))
                b->setText(Q(c.Caption()));
            else if (auto* g = qobject_cast<QGroupBox*>(w))
                g->setTitle(Q(c.Caption()));
            else if (c.Kind() == TComponentKind::TabSheet)
                if (auto* tabs = TabsOf(w))
                    tabs->setTabText(tabs->indexOf(w), Q(c.Caption()));
            break;
        case TProp::Hint:
            if (auto* l = qobject_cast<QLabel*>(w); l && c.Kind() == TComponentKind::Label)
                ShowLabelText(c, l);
            else
                w->setToolTip(Q(c.Hint()));
            break;
        case TProp::Text:
            if (auto* e = qobject_cast<QLineEdit*>(w)) {
                if (e->text() != Q(c.Text()))
                    e->setText(Q(c.Text()));
            } else if (auto* b = qobject_cast<QComboBox*>(w)) {
                if (b->isEditable())
                    b->setEditText(Q(c.Text()));
            } else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
                if (m->toPlainText() != Q(c.Text()))
                    m->setPlainText(Q(c.Text()));
            }
            break;
        case TProp::Checked:
            if (auto* b = qobject_cast<QCheckBox*>(w))
                b->setChecked(c.Checked());
            else if (auto* r = qobject_cast<QRadioButton*>(w)) {
                // Qt keeps one of a parent's radio buttons checked; the
                // model may clear them all.
                r->setAutoExclusive(false);
                r->setChecked(c.Checked());
                r->setAutoExclusive(true);
            }
            break;
        case TProp::Items: {
            QStringList items;
            for (const std::string& item : c.Items())
                items << Q(item);
            if (auto* b = qobject_cast<QComboBox*>(w)) {
                b->clear();
                b->addItems(items);
                const int swatch = b->fontMetrics().height() - 4;
                for (std::size_t i = 0; i < c.ItemColors().size() && i < c.Items().size(); ++i) {
                    QPixmap sample(swatch * 3 / 2, swatch);
                    sample.fill(MakeColor(c.ItemColors()[i]));
                    QPainter frame(&sample);
                    frame.setPen(Qt::black);
                    frame.drawRect(sample.rect().adjusted(0, 0, -1, -1));
                    frame.end();
                    b->setItemIcon(static_cast<int>(i), QIcon(sample));
                }
                if (!c.ItemColors().empty())
                    b->setIconSize(QSize(swatch * 3 / 2, swatch));
                Apply(c, TProp::ItemIndex);
                Apply(c, TProp::Text);
            } else if (auto* l = qobject_cast<QListWidget*>(w)) {
                l->clear();
                l->addItems(items);
                if (!c.TabStops().empty()) {
                    auto* columns = dynamic_cast<TColumnsDelegate*>(l->itemDelegate());
                    if (!columns) {
                        columns = new TColumnsDelegate(l);
                        l->setItemDelegate(columns);
                        // Every column is cut to the list's width: nothing to scroll to.
                        l->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                    }
                    columns->SetStops(c.TabStops());
                }
                if (c.Kind() == TComponentKind::CheckListBox) {
                    // Qt reports every change of an item, the program's too.
                    const QSignalBlocker quiet(l);
                    for (int i = 0; i < l->count(); ++i)
                        l->item(i)->setFlags(l->item(i)->flags() | Qt::ItemIsUserCheckable);
                    Apply(c, TProp::ItemChecked);
                }
                Apply(c, TProp::ItemIndex);
            } else if (auto* t = qobject_cast<QTreeWidget*>(w)) {
                BuildTree(c, t);
                Apply(c, TProp::ItemIndex);
            } else if (c.Kind() == TComponentKind::RadioGroup) {
                BuildRadioButtons(c, static_cast<QGroupBox*>(w));
                Apply(c, TProp::ItemIndex);
            }
            break;
        }
        case TProp::ItemIndex:
            if (auto* b = qobject_cast<QComboBox*>(w)) {
                b->setCurrentIndex(c.ItemIndex());
                if (b->isEditable())
                    b->setEditText(Q(c.Text()));
            } else if (auto* l = qobject_cast<QListWidget*>(w)) {
                l->setCurrentRow(c.ItemIndex());
            } else if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
                QTreeWidgetItem* found = nullptr;
                for (QTreeWidgetItemIterator it(tree); *it && !found; ++it)
                    if (TTreeWidget::IndexOf(*it) == c.ItemIndex())
                        found = *it;
                tree->setCurrentItem(found);
                if (!found)
                    tree->clearSelection();
            } else if (auto* t = qobject_cast<QTabWidget*>(w)) {
                if (c.ItemIndex() >= 0)
                    t->setCurrentIndex(c.ItemIndex());
            } else if (c.Kind() == TComponentKind::RadioGroup) {
                const auto buttons = w->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
                for (qsizetype i = 0; i < buttons.size(); ++i)
                    buttons[i]->setChecked(i == c.ItemIndex());
            }
            break;
        case TProp::Enabled: w->setEnabled(c.Enabled()); break;
        case TProp::Visible:
            if (c.Kind() == TComponentKind::Form) {
                if (c.Visible()) {
                    SetWindowFrame();
                    ApplyWindowSize();
                    m_window->setWindowModality(m_form.IsModal() ? Qt::ApplicationModal : Qt::NonModal);
                    m_window->setAcceptDrops(m_form.AcceptFiles());
                    PlaceWindow();
                    m_window->show();
                    m_window->raise();
                    m_window->activateWindow();
                    if (TComponent* active = m_form.ActiveControl())
                        if (QWidget* focus = WidgetOf(*active))
                            focus->setFocus(Qt::ActiveWindowFocusReason);
                } else {
                    m_window->hide();
                }
            } else if (c.Kind() == TComponentKind::TabSheet && TabsOf(w)) {
                TabsOf(w)->setTabVisible(TabsOf(w)->indexOf(w), c.Visible());
            } else {
                w->setVisible(c.Visible());
                // A dialog may drop its default button while it is hidden:
                // shown again, it answers Enter as the model says.
                if (auto* b = qobject_cast<QPushButton*>(w); b && c.Visible())
                    b->setDefault(c.Default());
            }
            break;
        case TProp::Bounds:
            if (c.Kind() == TComponentKind::Form) {
                ApplyWindowSize();
                // A new size (the run panel shown) keeps the window where the
                // user put it; only a new position set by the program moves it.
                if (m_window->isVisible() && QPoint(c.Left(), c.Top()) != m_placedAt)
                    PlaceWindow();
            } else if (c.Kind() != TComponentKind::TabSheet) {
                w->setGeometry(c.Left(), c.Top(), c.Width(), c.Height());
                if (auto* l = qobject_cast<QLabel*>(w); l && c.Kind() == TComponentKind::Label)
                    ShowLabelText(c, l);
                if (c.Kind() == TComponentKind::RadioGroup) {
                    BuildRadioButtons(c, static_cast<QGroupBox*>(w));
                    Apply(c, TProp::ItemIndex);
                }
            }
            break;
        case TProp::Font: {
            w->setFont(MakeFont(c.Font()));
            if (auto* l = qobject_cast<QLabel*>(w); l && c.Kind() == TComponentKind::Label)
                ShowLabelText(c, l);
            if (c.Font().Color != ui::kClDefault) {
                QPalette p = w->palette();
                p.setColor(QPalette::WindowText, MakeColor(c.Font().Color));
                p.setColor(QPalette::Text, MakeColor(c.Font().Color));
                w->setPalette(p);
            }
            break;
        }
        case TProp::Color:
            if (c.Color() != ui::kClDefault) {
                QPalette p = w->palette();
                p.setColor(QPalette::Window, MakeColor(c.Color()));
                w->setPalette(p);
                w->setAutoFillBackground(true);
            }
            break;
        case TProp::Input:
            if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
                m->setReadOnly(c.ReadOnly());
            } else if (auto* l = qobject_cast<QLabel*>(w); l && c.Kind() == TComponentKind::Label) {
                l->setWordWrap(c.WordWrap());
                l->setAlignment(c.WordWrap() ? Qt::AlignLeft | Qt::AlignTop : Qt::AlignLeft | Qt::AlignVCenter);
                ShowLabelText(c, l);
            } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
                e->setReadOnly(c.ReadOnly());
                e->setMaxLength(c.MaxLength() > 0 ? c.MaxLength() : 32767);
                // Every change of MaxLength comes here too; the edit keeps
                // the one validator it owns rather than collecting more.
                if (c.NumbersOnly() && !e->validator()) {
                    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
                } else if (!c.NumbersOnly() && e->validator()) {
                    std::unique_ptr<const QValidator> old(e->validator());
                    e->setValidator(nullptr);
                }
            } else if (auto* b = qobject_cast<QComboBox*>(w)) {
                b->setEditable(c.Style() == ui::TComboStyle::DropDown);
                // The edit part of a combo box: typing is the user's. What is
                // typed stays as typed: no history entry completes it, and
                // Enter adds nothing to the list behind the model's back.
                constexpr const char* kConnected = "qvConnected";
                if (QLineEdit* part = b->lineEdit(); part && !part->property(kConnected).toBool()) {
                    b->setCompleter(nullptr);
                    b->setInsertPolicy(QComboBox::NoInsert);
                    Connected(part, &QLineEdit::textEdited, [&c](const QString& t) { c.UserEdit(S(t)); });
                    part->setProperty(kConnected, true);
                }
            }
            break;
        case TProp::Range:
            if (auto* s = qobject_cast<QSpinBox*>(w)) {
                s->setRange(c.Min(), c.Max());
                s->setValue(c.Position());
            } else if (auto* s2 = qobject_cast<QSlider*>(w)) {
                s2->setRange(c.Min(), c.Max());
                s2->setValue(c.Position());
            } else if (auto* p = qobject_cast<QProgressBar*>(w)) {
                p->setRange(c.Min(), c.Max());
                p->setValue(c.Position());
            }
            break;
        case TProp::Picture:
            if (auto* l = qobject_cast<QLabel*>(w);
                l && (c.Kind() == TComponentKind::Image || c.Kind() == TComponentKind::PaintBox)) {
                if (const auto& bitmap = c.Bitmap(); bitmap && bitmap->Width > 0 && bitmap->Height > 0)
                    l->setPixmap(MakeBitmapPixmap(*bitmap));
                else
                    l->setPixmap(MakePixmap(c.Picture(), l));
            }
            break;
        case TProp::ModalResult:
            if (m_loop && m_form.ModalResult() != ui::kMrNone)
                m_loop->quit();
            break;
        case TProp::ItemChecked:
            if (auto* l = qobject_cast<QListWidget*>(w); l && c.Kind() == TComponentKind::CheckListBox) {
                const QSignalBlocker quiet(l);
                for (int i = 0; i < l->count(); ++i)
                    l->item(i)->setCheckState(c.ItemChecked(i) ? Qt::Checked : Qt::Unchecked);
            }
            break;
        case TProp::Default:
            if (auto* b = qobject_cast<QPushButton*>(w))
                b->setDefault(c.Default());
            break;
        case TProp::Focus:
            // A window not active now gives it the focus when it is again.
            w->setFocus(Qt::OtherFocusReason);
            break;
        case TProp::Timer: break;
        }
    }

    // A label that does not size itself shows what fits its width, each
    // line ending with "…" when it is longer; the whole text is its tooltip
    // then. A word-wrapped label breaks its lines instead.
    static void ShowLabelText(const TComponent& c, QLabel* l) {
        const QString text = Q(c.Caption());
        QString shown = text;
        if (!c.AutoSize() && !c.WordWrap() && c.Width() > 0) {
            QStringList lines = text.split(QLatin1Char('\n'));
            for (QString& line : lines) line = QFontMetrics(l->font()).elidedText(line, Qt::ElideRight, c.Width());
            shown = lines.join(QLatin1Char('\n'));
        }
        l->setText(shown);
        l->setToolTip(!c.Hint().empty() ? Q(c.Hint()) : (shown != text ? text : QString()));
    }

    // The program's position for the window; a form that never had one
    // opens in the middle of the screen.
    void PlaceWindow() {
        QPoint at(m_form.Left(), m_form.Top());
        if (at.isNull() && m_placedAt.isNull()) {
            if (QScreen* screen = QGuiApplication::primaryScreen())
                at = screen->availableGeometry().center() - QPoint(m_form.Width() / 2, m_form.Height() / 2);
        } else if (QScreen* primary = QGuiApplication::primaryScreen();
                   primary && !QGuiApplication::screenAt(at + QPoint(std::min(40, m_form.Width() / 2), 8))) {
            // A place stored on a screen since unplugged: its title bar
            // would be out of reach, so the window comes onto the screen.
            const QRect area = primary->availableGeometry();
            at = QPoint(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - m_form.Width())),
                        std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - m_form.Height())));
        }
        m_placedAt = at;
        m_window->move(at);
    }

    // A modal form and a dialog frame offer no minimise button; any other
    // window can be minimised, and a sizeable one maximised too. Only a
    // sizeable window's size can be changed by the user.
    void SetWindowFrame() {
        const bool dialog = m_form.IsModal() || m_form.BorderStyle() == ui::TBorderStyle::Dialog;
        Qt::WindowFlags flags =
            dialog ? Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                   : Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                         Qt::WindowCloseButtonHint;
        if (!dialog && m_form.BorderStyle() == ui::TBorderStyle::Sizeable)
            flags |= Qt::WindowMaximizeButtonHint;
        if (m_window->windowFlags() != flags)
            m_window->setWindowFlags(flags);
    }

    void ApplyWindowSize() {
        if (m_form.Width() <= 0 || m_form.Height() <= 0)
            return;
        if (m_form.BorderStyle() == ui::TBorderStyle::Sizeable && !m_form.IsModal()) {
            m_window->setMinimumSize(m_form.MinWidth(), m_form.MinHeight());
            m_window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            if (m_window->size() != QSize(m_form.Width(), m_form.Height()))
                m_window->resize(m_form.Width(), m_form.Height());
        } else {
            // A caption is shown whole: a window too narrow for it is
            // widened, its controls keeping their places.
            m_window->setFixedSize(std::max(m_form.Width(), TitleBarWidth(*m_window)), m_form.Height());
        }
    }

    // The nodes in the model's flat order: each under the last node one
    // level up. Every node is shown open.
    static void BuildTree(const TComponent& c, QTreeWidget* tree) {
        tree->clear();
        std::vector<QTreeWidgetItem*> path;
        for (std::size_t i = 0; i < c.TreeItems().size(); ++i) {
            const ui::TTreeItem& node = c.TreeItems()[i];
            const std::size_t level =
                std::min<std::size_t>(static_cast<std::size_t>(std::max(node.Level, 0)), path.size());
            path.resize(level);
            auto* item = path.empty() ? new QTreeWidgetItem(tree) : new QTreeWidgetItem(path.back());
            item->setText(0, Q(node.Text));
            item->setData(0, TTreeWidget::kIndexRole, static_cast<int>(i));
            path.push_back(item);
        }
        tree->expandAll();
    }

    static QTabWidget* TabsOf(QWidget* page) {
        // A page sits in the tab widget's internal stack.
        for (QWidget* p = page->parentWidget(); p; p = p->parentWidget())
            if (auto* tabs = qobject_cast<QTabWidget*>(p))
                return tabs;
        return nullptr;
    }

    static QPixmap MakeBitmapPixmap(const ui::TBitmapPicture& bitmap) {
        if (bitmap.Pixels.size() < static_cast<std::size_t>(bitmap.Width) * static_cast<std::size_t>(bitmap.Height))
            return {};
        const QImage image(reinterpret_cast<const uchar*>(bitmap.Pixels.data()), bitmap.Width, bitmap.Height,
                           static_cast<qsizetype>(bitmap.Width) * 4, QImage::Format_ARGB32);
        return QPixmap::fromImage(image);  // copies the pixels
    }

    static QPixmap MakePixmap(const std::string& picture, QWidget* w) {
        QStyle::StandardPixmap icon;
        if (picture == "exclamation")
            icon = QStyle::SP_MessageBoxWarning;
        else if (picture == "information")
            icon = QStyle::SP_MessageBoxInformation;
        else if (picture == "question")
            icon = QStyle::SP_MessageBoxQuestion;
        else if (picture == "stop")
            icon = QStyle::SP_MessageBoxCritical;
        else
            return picture.empty() ? QPixmap() : QPixmap(Q(picture));
        return w->style()->standardIcon(icon).pixmap(32, 32);
    }

    ui::TForm& m_form;
    std::unique_ptr<TFormWidget> m_window;
    std::map<const TComponent*, QWidget*> m_widgets;
    std::map<const TComponent*, QTimer*> m_timers;
    TKeyFilter m_keys;
    TMouseFilter m_mouse;
    std::unique_ptr<TDialogKeyFilter> m_dialogKeys;
    QPoint m_placedAt;               // the window's position as the model last had it
    QEventLoop* m_loop = nullptr;
    bool m_updating = false;  // the widgets are following the model; their signals are not the user's
};

QtUi::QtUi(int pixelsPerInch)
    : m_pixelsPerInch(pixelsPerInch), m_start(std::chrono::steady_clock::now()), m_context(std::make_unique<QObject>()) {
    // The style and font every form is laid out for; boxes and dialogs of
    // the platform take the same font.
    if (!dynamic_cast<TClassicStyle*>(QApplication::style()))
        QApplication::setStyle(new TClassicStyle);
    QApplication::setFont(MakeFont(ui::TFont{}));
}

QtUi::~QtUi() {
    if (m_qtTexts)
        QCoreApplication::removeTranslator(m_qtTexts.get());
}

void QtUi::UseLanguage(std::string_view code) {
    if (m_qtTexts) {
        QCoreApplication::removeTranslator(m_qtTexts.get());
        m_qtTexts.reset();
    }
    auto texts = std::make_unique<QTranslator>();
    // Without a catalogue of Qt for the language its texts stay English.
    if (texts->load(QStringLiteral("qtbase_") + Q(code), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(texts.get());
        m_qtTexts = std::move(texts);
    }
}

QWidget* QtUi::WidgetOf(const ui::TComponent& component) const {
    auto it = m_views.find(&component.Form());
    return it == m_views.end() ? nullptr : it->second->WidgetOf(component);
}

void QtUi::FormCreated(ui::TForm& form) {
    m_views[&form] = std::make_unique<TFormView>(form);
}

void QtUi::FormDestroyed(ui::TForm& form) {
    m_views.erase(&form);
}

int TitleBarWidth(const QWidget& window) {
    const QString title = window.windowTitle();
    if (title.isEmpty())
        return 0;
    constexpr int kIconAndButtons = 140;
    constexpr double kTitleScale = 1.25;
    QFont font = window.font();
    font.setBold(true);
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * kTitleScale);
    else
        font.setPixelSize(static_cast<int>(font.pixelSize() * kTitleScale + 0.5));
    return QFontMetrics(font).horizontalAdvance(title) + kIconAndButtons;
}

int QtUi::RunModal(ui::TForm& form) {
    auto it = m_views.find(&form);
    if (it == m_views.end())
        return ui::kMrCancel;
    return it->second->RunModal();
}

int QtUi::MessageBox(std::string_view text, std::string_view caption, unsigned flags) {
    QMessageBox box(QApplication::activeWindow());
    box.setText(Q(text));
    box.setWindowTitle(Q(caption));
    switch (ui::StandardBoxIcon(flags)) {
    case ui::TBoxIcon::Stop: box.setIcon(QMessageBox::Critical); break;
    case ui::TBoxIcon::Question: box.setIcon(QMessageBox::Question); break;
    case ui::TBoxIcon::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case ui::TBoxIcon::Information: box.setIcon(QMessageBox::Information); break;
    case ui::TBoxIcon::None: break;
    }
    const std::vector<ui::TBoxButton> buttons = ui::StandardBoxButtons(flags);
    std::vector<std::pair<QAbstractButton*, int>> made;
    for (const ui::TBoxButton& b : buttons) {
        QAbstractButton* button = nullptr;
        switch (b.Result) {
        case ui::kIdOk: button = box.addButton(QMessageBox::Ok); break;
        case ui::kIdCancel: button = box.addButton(QMessageBox::Cancel); break;
        case ui::kIdAbort: button = box.addButton(QMessageBox::Abort); break;
        case ui::kIdRetry: button = box.addButton(QMessageBox::Retry); break;
        case ui::kIdIgnore: button = box.addButton(QMessageBox::Ignore); break;
        case ui::kIdYes: button = box.addButton(QMessageBox::Yes); break;
        case ui::kIdNo: button = box.addButton(QMessageBox::No); break;
        default: button = box.addButton(Q(b.Caption), QMessageBox::AcceptRole); break;
        }
        made.emplace_back(button, b.Result);
    }
    box.setDefaultButton(qobject_cast<QPushButton*>(made[static_cast<std::size_t>(ui::StandardBoxDefault(flags))].first));
    const int escape = ui::StandardBoxEscape(flags);
    for (auto& [button, result] : made)
        if (result == escape)
            box.setEscapeButton(button);
    box.exec();
    for (auto& [button, result] : made)
        if (box.clickedButton() == button)
            return result;
    return escape != 0 ? escape : made.front().second;
}

std::optional<base::TStringList> QtUi::OpenFileDialog(const ui::TFileDialogOptions& options) {
    QString selected;
    const QString filter = MakeFilter(options.Filter, options.FilterIndex, &selected);
    QString start = Q(options.InitialDir);
    if (!options.FileName.empty())
        start = Q(options.FileName);
    QStringList files;
    if (options.MultiSelect)
        files = QFileDialog::getOpenFileNames(QApplication::activeWindow(), Q(options.Title), start, filter, &selected);
    else if (QString file = QFileDialog::getOpenFileName(QApplication::activeWindow(), Q(options.Title), start,
                                                          filter, &selected);
             !file.isEmpty())
        files << file;
    if (files.isEmpty())
        return std::nullopt;
    base::TStringList result;
    for (const QString& f : files)
        result.push_back(S(f));
    return result;
}

std::optional<std::string> QtUi::SaveFileDialog(const ui::TFileDialogOptions& options) {
    QString selected;
    const QString filter = MakeFilter(options.Filter, options.FilterIndex, &selected);
    QString start = options.FileName.empty() ? Q(options.InitialDir) : Q(options.FileName);
    QString file = QFileDialog::getSaveFileName(QApplication::activeWindow(), Q(options.Title), start, filter, &selected);
    if (file.isEmpty())
        return std::nullopt;
    return S(file);
}

std::optional<std::string> QtUi::SelectFolder(std::string_view caption, std::string_view initialDir) {
    QString folder = QFileDialog::getExistingDirectory(QApplication::activeWindow(), Q(caption), Q(initialDir));
    if (folder.isEmpty())
        return std::nullopt;
    return S(folder);
}

int QtUi::PopupMenu(const ui::TComponent& menu, const ui::TComponent& At) {
    QWidget* anchor = WidgetOf(At);
    QMenu popup(anchor ? anchor->window() : QApplication::activeWindow());
    // The menu takes the font of the window it belongs to.
    if (QWidget* owner = WidgetOf(menu.Form()))
        popup.setFont(owner->font());
    std::map<QAction*, int> indexes;
    for (std::size_t i = 0; i < menu.Items().size(); ++i) {
        const std::string& item = menu.Items()[i];
        if (item == "-")
            popup.addSeparator();
        else
            indexes[popup.addAction(Q(item))] = static_cast<int>(i);
    }
    const QPoint at = anchor ? anchor->mapToGlobal(QPoint(0, anchor->height())) : QCursor::pos();
    QAction* chosen = popup.exec(at);
    const auto it = indexes.find(chosen);
    return it == indexes.end() ? -1 : it->second;
}

std::optional<ui::TColor> QtUi::ChooseColor(ui::TColor initial) {
    const QColor chosen = QColorDialog::getColor(MakeColor(initial), QApplication::activeWindow());
    if (!chosen.isValid())
        return std::nullopt;
    return static_cast<ui::TColor>(chosen.red()) | static_cast<ui::TColor>(chosen.green()) << 8 |
           static_cast<ui::TColor>(chosen.blue()) << 16;
}

std::optional<ui::TFontChoice> QtUi::ChooseFont(const ui::TFontChoice& initial) {
    QFont start(Q(initial.Name));
    start.setPointSize(std::max(1, initial.Size));
    start.setBold(initial.Bold);
    start.setItalic(initial.Italic);
    bool ok = false;
    const QFont chosen =
        QFontDialog::getFont(&ok, start, QApplication::activeWindow(), QString(), QFontDialog::ScalableFonts);
    if (!ok)
        return std::nullopt;
    ui::TFontChoice result = initial;
    result.Name = S(chosen.family());
    result.Size = chosen.pointSize() > 0 ? chosen.pointSize() : initial.Size;
    result.Bold = chosen.bold();
    result.Italic = chosen.italic();
    return result;
}

void QtUi::ProcessMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtUi::ProcessMessagesFor(int ms) {
    // A loop of its own, as a modal box runs: workers' calls are served the
    // moment they arrive instead of when the pause is over.
    QEventLoop loop;
    QTimer::singleShot(std::max(ms, 0), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

void QtUi::Synchronize(const std::function<void()>& fn) {
    if (QThread::currentThread() == m_context->thread()) {
        fn();
        return;
    }
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        m_context.get(),
        [&] {
            try {
                fn();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error)
        std::rethrow_exception(error);
}

void QtUi::Post(std::function<void()> fn) {
    QMetaObject::invokeMethod(
        m_context.get(),
        [fn = std::move(fn)] {
            // Nobody waits for a posted call, so its failure can only be told.
            try {
                fn();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "posted call failed: %s\n", e.what());
            }
        },
        Qt::QueuedConnection);
}

std::uint64_t QtUi::TickCount() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start).count());
}

void QtUi::SetCursor(ui::TCursor cursor) {
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    if (cursor == ui::TCursor::HourGlass)
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

std::string QtUi::ClipboardText() {
    return S(QGuiApplication::clipboard()->text());
}

void QtUi::SetClipboardText(std::string_view text) {
    QGuiApplication::clipboard()->setText(Q(text));
}

base::TStringList QtUi::ClipboardFiles() {
    if (const QMimeData* data = QGuiApplication::clipboard()->mimeData())
        return LocalFiles(data->urls());
    return {};
}

void QtUi::OpenUrl(std::string_view url) {
    QDesktopServices::openUrl(QUrl(Q(url)));
}

ui::TSize QtUi::MeasureText(const ui::TFont& font, std::string_view text) {
    // Measured as a label lays the lines out and draws them: counting bare
    // font heights cut the last line of a long message, and a glyph that
    // reaches below the descent (an underscore) still needs its pixels.
    const QFontMetrics metrics(MakeFont(font));
    const QString shown = Q(text);
    const QRect laid = metrics.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), Qt::AlignLeft | Qt::AlignTop, shown);
    int width = 0;
    for (const std::string& line : ui::SplitLines(text))
        width = std::max(width, metrics.horizontalAdvance(Q(line)));
    const QString last = shown.section(QLatin1Char('\n'), -1);
    const int below = std::max(0, metrics.tightBoundingRect(last).bottom() + 1 - metrics.descent());
    return {width, std::max(metrics.height(), laid.height()) + below};
}

ui::TSize QtUi::ScreenSize() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        return {area.width(), area.height()};
    }
    return {1024, 768};
}

}  // namespace platform::qt
