#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/geometry.h"
#include "base/strings.h"

namespace platform::ui {

class UiServices;
class TForm;

/// The kinds of component a form may hold. ClassName gives the name the
/// application matches on ("TEdit", "TComboBox", ...).
enum class TComponentKind {
    Form,
    Label,
    Button,
    BitBtn,
    SpeedButton,
    CheckBox,
    RadioButton,
    RadioGroup,
    ComboBox,
    Edit,
    UpDown,
    Panel,
    GroupBox,
    PageControl,
    TabSheet,
    ProgressBar,
    TrackBar,
    ListBox,
    /// A list box whose items each carry a check box.
    CheckListBox,
    Memo,
    Image,
    PaintBox,
    TreeView,
    Timer,
    PopupMenu,
    OpenDialog,
    SaveDialog,
    FolderDialog,
    /// An outline drawn over the controls below it (a selection marker); it
    /// takes no mouse input.
    Shape,
};

/// The class name the application sees for a kind, e.g. "TComboBox".
std::string_view ClassNameOf(TComponentKind kind);
/// Buttons of every kind: a click gives the form their ModalResult.
bool IsButtonKind(TComponentKind kind);

/// Colours are 0x00BBGGRR as the application writes them ($0000FF is red);
/// kClDefault means "whatever the platform draws".
using TColor = std::uint32_t;
inline constexpr TColor kClDefault = 0x20000000;
inline constexpr TColor kClBlack = 0x000000;
inline constexpr TColor kClWhite = 0xFFFFFF;
inline constexpr TColor kClRed = 0x0000FF;

struct TFont {
    std::string Name = "Tahoma";
    int Size = 8;  // points
    TColor Color = kClDefault;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    bool operator==(const TFont&) const = default;
};

enum class TComboStyle { DropDown, DropDownList };

enum class TMouseButton { mbLeft, mbRight, mbMiddle };

/// Pixels an image or a paint box shows, drawn by the program: rows top to
/// bottom, each pixel 0xAARRGGBB.
struct TBitmapPicture {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint32_t> Pixels;
};

/// The frame of a window: Single can be minimised, a Dialog cannot.
/// Neither can be resized: the controls stand at fixed places. A Sizeable
/// window can be minimised and resized by the user; it lays its controls
/// out itself when told (OnResize).
enum class TBorderStyle { Single, Dialog, Sizeable };

/// Virtual key codes of the arrow keys, as a form's OnDialogKey sees them.
inline constexpr int kVkLeft = 37;
inline constexpr int kVkUp = 38;
inline constexpr int kVkRight = 39;
inline constexpr int kVkDown = 40;

/// One node of a tree view, in the flat order of a walk from the top:
/// Level 0 is the top level; a node's children follow it one level deeper.
/// Data is the program's own number for the node.
struct TTreeItem {
    std::string Text;
    int Level = 0;
    int Data = 0;
    bool operator==(const TTreeItem&) const = default;
};

/// Which property changed, for the view that mirrors the model.
enum class TProp {
    Caption,
    Hint,
    Text,
    Checked,
    Items,
    ItemIndex,
    Enabled,
    Visible,
    Bounds,
    Font,
    Color,
    Input,     // NumbersOnly, MaxLength, Style, ReadOnly, WordWrap
    Range,     // Min, Max, Position
    Timer,     // Enabled or Interval of a timer
    Picture,   // Picture or Bitmap
    ModalResult,
    ItemChecked,  // the check box of an item of a check list box
    Default,      // a button answers Enter
    Focus,        // the control was given the keyboard focus
};

class TComponent;

/// What a control draws on while the view paints it (owner drawing), in the
/// control's own 96-DPI pixels.
class TCanvas {
public:
    virtual ~TCanvas() = default;
    /// Fills the rectangle (Right and Bottom just outside it) with Color.
    virtual void FillRect(const base::TRect& Rect, TColor Color) = 0;
    /// Draws Text with its top-left corner at (X, Y), leaving the
    /// background as it is.
    virtual void TextOut(int X, int Y, std::string_view Text) = 0;
    /// Width and height of Text in the canvas's font.
    virtual base::TSize TextExtent(std::string_view Text) = 0;
};

/// The view's side of a form: told about every change made to the model so
/// that the widgets can follow. Changes made by the user reach the model
/// through the TComponent::User... calls instead.
class IFormObserver {
public:
    virtual ~IFormObserver() = default;
    virtual void PropertyChanged(TComponent& component, TProp prop) = 0;
    /// A component was added after the form was built.
    virtual void ComponentAdded(TComponent& component) = 0;
};

/// One row of a form's table of controls. Parent is the name of the containing
/// control; empty means the form itself. Caption is the text of an edit or
/// combo box; Items are separated by "\n". Geometry is in 96-DPI pixels,
/// relative to the parent.
struct TControlDef {
    std::string_view Name;
    TComponentKind Kind;
    std::string_view Parent;
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    std::string_view Caption = {};
    std::string_view Hint = {};
    std::string_view Items = {};
    int Tag = 0;
};

struct TFormDef {
    std::string_view Name;
    std::string_view Caption;
    int ClientWidth = 0;
    int ClientHeight = 0;
    TColor Color = kClDefault;
};

/// File dialog settings in the application's terms: Filter is
/// "Description|*.a;*.b|Other|*.c".
struct TFileDialogOptions {
    std::string Title;
    std::string Filter;
    int FilterIndex = 1;
    std::string InitialDir;
    std::string FileName;
    std::string DefaultExt;
    bool MultiSelect = false;
};

/// Splits "a\r\nb\nc" into lines; a trailing line break adds no empty line.
base::TStringList SplitLines(std::string_view text);
/// Joins lines with "\r\n", the way an item list gives its text.
std::string JoinLines(const base::TStringList& lines);
/// The first count characters of text, counted as the controls count them
/// (UTF-16 units); a character is never split.
std::string_view LeadingChars(std::string_view text, std::size_t count);

/// A control or non-visual component of a form. Properties mirror the ones
/// the application reads and writes; events fire under the rules of the
/// toolkit the application was written for (each rule is noted at its
/// setter). One class serves every kind; the kind says which properties
/// mean something.
class TComponent {
public:
    using TNotifyEvent = std::function<void(TComponent* sender)>;
    using TKeyPressEvent = std::function<void(TComponent* sender, int& key)>;
    using TMouseEvent = std::function<void(TComponent* sender, TMouseButton button, int x, int y)>;
    using TMouseMoveEvent = std::function<void(TComponent* sender, int x, int y)>;
    /// An item of a list box dragged onto another: to is the index of the
    /// item under the pointer at the drop, -1 below the last item.
    using TDragDropEvent = std::function<void(TComponent* sender, int from, int to)>;
    /// Draws one tab of a page control: the rectangle of the tab, and
    /// whether it is the active one.
    using TDrawTabEvent =
        std::function<void(TComponent* sender, TCanvas& canvas, int tabIndex, const base::TRect& rect, bool active)>;

    TComponent(TForm* owner, TComponent* parent, TComponentKind kind, std::string name);
    virtual ~TComponent() = default;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    const std::string& Name() const { return m_name; }
    TComponentKind Kind() const { return m_kind; }
    std::string_view ClassName() const { return ClassNameOf(m_kind); }
    /// The form that owns the component (the form itself for a form).
    TForm& Form() const;
    TComponent* Parent() const { return m_parent; }
    /// The controls whose parent this is, in creation order.
    std::vector<TComponent*> Controls() const;

    const std::string& Caption() const { return m_caption; }
    void SetCaption(std::string value);
    const std::string& Hint() const { return m_hint; }
    void SetHint(std::string value);

    /// Edit, memo and combo box text; the file name of a file dialog.
    const std::string& Text() const { return m_text; }
    /// An edit (or memo) fires OnChange when its text changes, also when
    /// the program sets it; MaxLength cuts it to whole characters. A combo
    /// box fires nothing; a drop-down list selects the item equal to the
    /// text when there is one, a drop-down box selects the equal item or
    /// none.
    void SetText(std::string value);

    bool Checked() const { return m_checked; }
    /// Setting Checked to a new value fires OnClick, as a click would. A
    /// radio button fires only when it becomes checked, and clears the
    /// other radio buttons of its parent (they fire nothing).
    void SetChecked(bool value);

    const base::TStringList& Items() const { return m_items; }
    /// Replacing the items of a combo or list box drops the selection (a
    /// drop-down box keeps its edit text); a radio group keeps its index,
    /// cut to the new count. Nothing fires.
    void SetItems(base::TStringList items);
    void SetItemsText(std::string_view text) { SetItems(SplitLines(text)); }
    std::string ItemsText() const { return JoinLines(m_items); }
    /// Appends one item; the selection stays.
    void AddItem(std::string item);
    /// A colour list: item i is shown with a swatch of colour i (items
    /// beyond the colours have none). Fires nothing.
    const std::vector<TColor>& ItemColors() const { return m_itemColors; }
    void SetItemColors(std::vector<TColor> colors);
    /// A list box in columns: each item's parts between tab characters
    /// start at these distances (pixels) from its left edge, each cut
    /// before the next column. Empty: items are shown as they are. Fires
    /// nothing.
    const std::vector<int>& TabStops() const { return m_tabStops; }
    void SetTabStops(std::vector<int> stops);

    /// The check box of an item of a check list box; false for an index
    /// outside the items. Replacing the items clears every check box.
    bool ItemChecked(int index) const;
    /// Setting it in code fires nothing.
    void SetItemChecked(int index, bool value);

    int ItemIndex() const { return m_itemIndex; }
    /// Setting the index in code fires nothing, except on a radio group,
    /// whose buttons report the click as if the user had chosen. An index
    /// outside the items becomes -1. A combo box shows the chosen item as
    /// its text; a page control shows that page.
    void SetItemIndex(int index);

    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool value);
    bool Visible() const { return m_visible; }
    void SetVisible(bool value);

    int Left() const { return m_left; }
    int Top() const { return m_top; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    void SetLeft(int value) { SetBounds(value, m_top, m_width, m_height); }
    void SetTop(int value) { SetBounds(m_left, value, m_width, m_height); }
    void SetWidth(int value) { SetBounds(m_left, m_top, value, m_height); }
    void SetHeight(int value) { SetBounds(m_left, m_top, m_width, value); }
    void SetBounds(int left, int top, int width, int height);

    int Tag() const { return m_tag; }
    void SetTag(int value) { m_tag = value; }

    const TFont& Font() const { return m_font; }
    void SetFont(const TFont& font);
    TColor Color() const { return m_color; }
    void SetColor(TColor color);

    bool NumbersOnly() const { return m_numbersOnly; }
    void SetNumbersOnly(bool value);
    int MaxLength() const { return m_maxLength; }
    void SetMaxLength(int value);
    TComboStyle Style() const { return m_style; }
    void SetStyle(TComboStyle value);
    /// An edit the user cannot type into (the program still sets its text).
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool value);

    /// A label with AutoSize takes the size of its caption.
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool value);
    /// A label with WordWrap breaks its caption into lines at blanks to fit
    /// its width, from its top; it keeps its size (AutoSize goes off).
    bool WordWrap() const { return m_wordWrap; }
    void SetWordWrap(bool value);

    int Min() const { return m_min; }
    int Max() const { return m_max; }
    void SetRange(int min, int max);
    /// An up-down reads its position from its associated edit when that
    /// holds a number, the way the platform control does.
    int Position() const;
    /// The position is cut to Min..Max. An up-down writes it into its
    /// associated edit (whose OnChange fires); a track bar fires OnChange;
    /// nothing else fires.
    void SetPosition(int value);
    TComponent* Associate() const { return m_associate; }
    void SetAssociate(TComponent* edit);

    /// For buttons: the result a click gives the form (0 none).
    int ModalResult() const { return m_modalResult; }
    void SetModalResult(int value);
    /// Default answers Enter, Cancel answers Escape.
    bool Default() const { return m_default; }
    void SetDefault(bool value);
    bool Cancel() const { return m_cancel; }
    void SetCancel(bool value) { m_cancel = value; }
    /// Gives the control the keyboard focus, now when its window is shown
    /// and whenever the window is shown again (it becomes the form's
    /// ActiveControl). Fires nothing.
    void SetFocus();

    /// Timers: Enabled (a timer is enabled unless disabled) and Interval.
    int Interval() const { return m_interval; }
    void SetInterval(int ms);
    /// Changes whenever the timer's schedule restarts (enabled or interval).
    std::uint64_t TimerStamp() const { return m_timerStamp; }

    /// An image's picture: a file name, or one of "exclamation",
    /// "information", "question", "stop" for the platform's icons.
    const std::string& Picture() const { return m_picture; }
    void SetPicture(std::string value);
    /// Pixels the program drew for an image or a paint box, shown from its
    /// top-left corner and cut to its size; nullptr shows nothing.
    const std::shared_ptr<const TBitmapPicture>& Bitmap() const { return m_bitmap; }
    void SetBitmap(std::shared_ptr<const TBitmapPicture> bitmap);

    /// A pop-up menu: shows its items ("-" draws a separator) just below
    /// the control At, and answers the index of the item chosen, or -1
    /// when the menu was closed without a choice.
    int Popup(const TComponent& At);

    /// File dialogs: settings, and after Execute the chosen files in Items.
    TFileDialogOptions& DialogOptions() { return m_dialogOptions; }
    /// Shows a file or folder dialog; true with Text and Items set when
    /// the user chose.
    bool Execute();

    /// The nodes of a tree view; ItemIndex selects one by its place in
    /// this list. Replacing them drops the selection; nothing fires.
    const std::vector<TTreeItem>& TreeItems() const { return m_treeItems; }
    void SetTreeItems(std::vector<TTreeItem> items);

    /// The pointer moved while a button pressed over the control is held,
    /// at (x, y) in the control's pixels, also beyond its edges: OnMouseMove.
    void UserMouseMove(int x, int y);
    /// The button pressed over the control was let go: OnMouseUp (before
    /// the click a left button gives).
    void UserMouseUp(TMouseButton button, int x, int y);
    /// A double click: OnDblClick.
    void UserDblClick();
    /// The user dragged item from onto item to of a list box (-1: below
    /// the last item): OnDragDrop. The program moves the item itself.
    void UserDragItem(int from, int to);

    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;
    TNotifyEvent OnDblClick;
    /// Set, a list box lets the user drag its items.
    TDragDropEvent OnDragDrop;

    // What the user does, as the view reports it. Each fires what the
    // platform control fires.
    /// A click: a button gives the form its ModalResult and fires OnClick;
    /// a check box toggles (OnClick); others fire OnClick.
    void Click();
    /// The user chooses an item: ItemIndex set, then OnClick (radio
    /// group, list box, tree view), OnClick and OnChange (combo box, even
    /// for the same item), or OnChange when the page changed (page control).
    void UserSelect(int index);
    /// The user typed: Text set and OnChange; a combo box loses its
    /// selection.
    void UserEdit(std::string text);
    /// The user ticked or cleared an item of a check list box: OnClick.
    void UserCheckItem(int index, bool value);
    /// The user moved an up-down or track bar.
    void UserSetPosition(int value);
    /// A key typed into the control; OnKeyPress may change or swallow it
    /// (set it to 0).
    void KeyPress(int& key);
    /// The user pressed a mouse button over the control, at (x, y) in its
    /// own pixels: OnMouseDown. A click follows when the left button is let
    /// go over it.
    void UserMouseDown(TMouseButton button, int x, int y);
    /// The focus left the control.
    void Exit();
    /// A timer's interval elapsed.
    void Tick();

    TNotifyEvent OnClick;
    TNotifyEvent OnChange;
    TNotifyEvent OnExit;
    TNotifyEvent OnTimer;
    TKeyPressEvent OnKeyPress;
    TMouseEvent OnMouseDown;
    /// A page control whose tabs the program draws itself; the view paints
    /// the tab row, then asks for each tab.
    TDrawTabEvent OnDrawTab;

protected:
    void Changed(TProp prop);

private:
    void Fire(const TNotifyEvent& event);
    void ApplyAutoSize();

    TForm* m_owner;
    TComponent* m_parent;
    TComponentKind m_kind;
    std::string m_name;
    std::string m_caption;
    std::string m_hint;
    std::string m_text;
    bool m_checked = false;
    base::TStringList m_items;
    std::vector<bool> m_itemChecked;
    std::vector<TColor> m_itemColors;
    std::vector<int> m_tabStops;
    int m_itemIndex = -1;
    bool m_enabled = true;
    bool m_visible = true;
    int m_left = 0;
    int m_top = 0;
    int m_width = 0;
    int m_height = 0;
    int m_tag = 0;
    TFont m_font;
    TColor m_color = kClDefault;
    bool m_numbersOnly = false;
    int m_maxLength = 0;
    TComboStyle m_style = TComboStyle::DropDown;
    bool m_readOnly = false;
    bool m_autoSize = false;
    bool m_wordWrap = false;
    int m_min = 0;
    int m_max = 100;
    int m_position = 0;
    TComponent* m_associate = nullptr;
    int m_modalResult = 0;
    bool m_default = false;
    bool m_cancel = false;
    int m_interval = 1000;
    std::uint64_t m_timerStamp = 0;
    std::string m_picture;
    std::shared_ptr<const TBitmapPicture> m_bitmap;
    TFileDialogOptions m_dialogOptions;
    std::vector<TTreeItem> m_treeItems;
};

/// Standard modal results, the numbers the message boxes answer with.
inline constexpr int kMrNone = 0;
inline constexpr int kMrOk = 1;
inline constexpr int kMrCancel = 2;
inline constexpr int kMrYes = 6;
inline constexpr int kMrNo = 7;

/// A window: its own properties plus the components built from its table of
/// controls, kept in creation order. Width and Height of a form are its
/// client area; the platform adds the frame.
class TForm : public TComponent {
public:
    using TCloseQueryEvent = std::function<void(TComponent* sender, bool& canClose)>;
    using TDropFilesEvent = std::function<void(TComponent* sender, const base::TStringList& files)>;

    /// Builds the components of the table in order. A parent must come
    /// before its children; names are unique. The view is told once the
    /// form is complete.
    TForm(UiServices& services, const TFormDef& def, std::span<const TControlDef> controls);
    ~TForm() override;

    UiServices& Services() const { return m_services; }

    /// Every component except the form, in creation order.
    const std::vector<TComponent*>& Components() const { return m_order; }
    /// The component of that name, or nullptr.
    TComponent* FindComponent(std::string_view name) const;
    /// The component of that name; raises base::Exception when missing.
    TComponent& Component(std::string_view name) const;
    /// Adds a component at run time (after the table's), e.g. a row made
    /// by code. The parent must belong to this form.
    TComponent& AddComponent(const TControlDef& def);

    /// Shows the form modally in its own message loop; answers the
    /// ModalResult that closed it.
    int ShowModal();
    bool IsModal() const { return m_modal; }
    /// Shows the form without blocking.
    void Show() { SetVisible(true); }
    /// Asks OnCloseQuery, then hides the form and fires OnClose; a modal
    /// form is answered with Cancel.
    bool Close();

    /// The window became the active one (the view calls this).
    void Activate();

    /// The control that has the focus when the form is shown, every time
    /// it is shown; nullptr leaves it to the platform (which keeps the one
    /// that had it last, a button clicked by then).
    TComponent* ActiveControl() const { return m_activeControl; }
    void SetActiveControl(TComponent* control) { m_activeControl = control; }

    bool AcceptFiles() const { return m_acceptFiles; }
    void SetAcceptFiles(bool value) { m_acceptFiles = value; }
    /// Takes effect when the form is shown; a modal form is always a dialog.
    TBorderStyle BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(TBorderStyle value) { m_borderStyle = value; }
    /// The smallest size a sizeable window takes, by the user's hand or
    /// the program's (a size stored when it was smaller is raised to it);
    /// 0: no limit.
    int MinWidth() const { return m_minWidth; }
    int MinHeight() const { return m_minHeight; }
    void SetMinSize(int width, int height);
    /// Escape closes the form even without a Cancel button: for a tool
    /// window whose only way out is its title bar.
    bool CloseOnEscape() const { return m_closeOnEscape; }
    void SetCloseOnEscape(bool value) { m_closeOnEscape = value; }
    /// Files dropped on the form (the view calls this).
    void DropFiles(const base::TStringList& files);
    /// The user gave a sizeable window a new client size (the view calls
    /// this): Width and Height follow, and OnResize fires as it does for
    /// every change of size.
    void UserResize(int width, int height);
    /// An arrow key typed while the focus is on a control that does not use
    /// arrows itself (a button, a check box, a picture); the view calls
    /// this. OnDialogKey may consume it (set key to 0).
    void DialogKey(int& key);

    void SetObserver(IFormObserver* observer) { m_observer = observer; }
    IFormObserver* Observer() const { return m_observer; }

    TNotifyEvent OnShow;
    TNotifyEvent OnActivate;
    TNotifyEvent OnClose;
    TCloseQueryEvent OnCloseQuery;
    TDropFilesEvent OnDropFiles;
    TNotifyEvent OnResize;
    TKeyPressEvent OnDialogKey;

private:
    UiServices& m_services;
    std::vector<std::unique_ptr<TComponent>> m_owned;
    std::vector<TComponent*> m_order;
    IFormObserver* m_observer = nullptr;
    bool m_modal = false;
    bool m_acceptFiles = false;
    TComponent* m_activeControl = nullptr;
    bool m_closeOnEscape = false;
    int m_minWidth = 0;
    int m_minHeight = 0;
    TBorderStyle m_borderStyle = TBorderStyle::Single;
};

}  // namespace platform::ui
