/*
 * Models a window and its controls apart from any real widget: setters store state, report changes
 * through Changed to the form's observer, and fire the application's events by rules that depend
 * on the component's kind. Input travels the other way, through Click and the User... methods,
 * which mostly end in the same setters. A form builds and owns its components from a table in
 * which parents come before children, and components reach the observer and UiServices through
 * Form(). Observers and handlers run synchronously inside the setters, so the order of storing,
 * reporting and firing in each method decides what they see.
 */
#include "platform/ui/form.h"

#include <algorithm>

#include "base/exception.h"
#include "platform/ui/ui_services.h"

namespace platform::ui {

std::string_view ClassNameOf(TComponentKind kind) {
    switch (kind) {
    case TComponentKind::Form: return "TForm";
    case TComponentKind::Label: return "TLabel";
    case TComponentKind::Button: return "TButton";
    case TComponentKind::BitBtn: return "TBitBtn";
    case TComponentKind::SpeedButton: return "TSpeedButton";
    case TComponentKind::CheckBox: return "TCheckBox";
    case TComponentKind::RadioButton: return "TRadioButton";
    case TComponentKind::RadioGroup: return "TRadioGroup";
    case TComponentKind::ComboBox: return "TComboBox";
    case TComponentKind::Edit: return "TEdit";
    case TComponentKind::UpDown: return "TUpDown";
    case TComponentKind::Panel: return "TPanel";
    case TComponentKind::GroupBox: return "TGroupBox";
    case TComponentKind::PageControl: return "TPageControl";
    case TComponentKind::TabSheet: return "TTabSheet";
    case TComponentKind::ProgressBar: return "TProgressBar";
    case TComponentKind::TrackBar: return "TTrackBar";
    case TComponentKind::ListBox: return "TListBox";
    case TComponentKind::CheckListBox: return "TCheckListBox";
    case TComponentKind::Memo: return "TMemo";
    case TComponentKind::Image: return "TImage";
    case TComponentKind::PaintBox: return "TPaintBox";
    case TComponentKind::TreeView: return "TTreeView";
    case TComponentKind::Timer: return "TTimer";
    case TComponentKind::PopupMenu: return "TPopupMenu";
    case TComponentKind::OpenDialog: return "TOpenDialog";
    case TComponentKind::SaveDialog: return "TSaveDialog";
    case TComponentKind::FolderDialog: return "TFileOpenDialog";
    case TComponentKind::Shape: return "TShape";
    }
    // The switch has no default, which lets a compiler warn when a new kind lacks a name; only a
    // value outside the enumerators gets here.
    return "TComponent";
}

// Walks from one '\n' to the next. "a\r\nb\nc" yields "a" (0 to 1), "b" (3 to 4) and "c" (5 to 6).
// Empty text gives an empty list, while an empty line in the middle is kept.
base::TStringList SplitLines(std::string_view text) {
    base::TStringList lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::size_t stop = end;
        // The stop > start test keeps an empty line from looking back at the character before it.
        // One '\r' is dropped at most.
        if (stop > start && text[stop - 1] == '\r')
            --stop;
        lines.emplace_back(text.substr(start, stop - start));
        // On a last line without a break, end is text.size(), so start passes the end and the loop
        // stops.
        start = end + 1;
    }
    return lines;
}

// The last line gets a break too: {"a", "b"} becomes "a\r\nb\r\n". SplitLines turns that back into
// the same list as long as no line contains '\n' itself.
std::string JoinLines(const base::TStringList& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

// Counts units at the first byte of each UTF-8 character and cuts before the one that would exceed
// count. For 'a', a two-byte letter, then an emoji with count 3, units go 1, 2, 4, so the cut
// falls at byte 3 and the emoji is left out whole. The result points into text and lives no longer
// than it.
std::string_view LeadingChars(std::string_view text, std::size_t count) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Continuation bytes (10xxxxxx) belong to a character already counted; skipping them means
        // a cut can only fall where a character starts.
        if ((byte & 0xC0) == 0x80)
            continue;
        units += byte >= 0xF0 ? 2 : 1;  // a character beyond the BMP takes two
        if (units > count)
            return text.substr(0, i);
    }
    return text;
}

bool IsButtonKind(TComponentKind kind) {
    return kind == TComponentKind::Button || kind == TComponentKind::BitBtn ||
           kind == TComponentKind::SpeedButton;
}

namespace {

// Page controls and tree views are left out because their index counts pages or nodes, not
// m_items, so new items must not reset it.
bool HasSelectableItems(TComponentKind kind) {
    return kind == TComponentKind::ComboBox || kind == TComponentKind::ListBox ||
           kind == TComponentKind::CheckListBox || kind == TComponentKind::RadioGroup;
}

}  // namespace

TComponent::TComponent(TForm* owner, TComponent* parent, TComponentKind kind, std::string name)
    : m_owner(owner), m_parent(parent), m_kind(kind), m_name(std::move(name)) {
    // A form starts hidden so that its first SetVisible(true) counts as a change, is reported and
    // fires OnShow.
    if (kind == TComponentKind::Form)
        m_visible = false;
}

TForm& TComponent::Form() const {
    // The cast below is valid only because a null owner is passed by TForm's constructor alone;
    // any other component must be given its form.
    if (m_owner)
        return *m_owner;
    // Only a form has no owner.
    return static_cast<TForm&>(const_cast<TComponent&>(*this));
}

// Parents keep no list of children, so this filters all of the form's components on every call.
// Only direct children are returned, in a fresh vector that does not follow later additions.
std::vector<TComponent*> TComponent::Controls() const {
    std::vector<TComponent*> children;
    for (TComponent* c : Form().Components())
        if (c->Parent() == this)
            children.push_back(c);
    return children;
}

void TComponent::Changed(TProp prop) {
    // Without an observer the change is simply silent; the setters do not depend on one being
    // there.
    if (IFormObserver* observer = Form().Observer())
        observer->PropertyChanged(*this, prop);
}

void TComponent::Fire(const TNotifyEvent& event) {
    // Calling an empty std::function throws, so an unset event is skipped. Fire does not look at
    // Enabled; that is left to the callers.
    if (event)
        event(this);
}

void TComponent::SetCaption(std::string value) {
    if (value == m_caption)
        return;
    m_caption = std::move(value);
    Changed(TProp::Caption);
    // Runs last because it measures the stored caption; a label's new bounds are therefore
    // reported after its caption.
    ApplyAutoSize();
}

void TComponent::SetHint(std::string value) {
    if (value == m_hint)
        return;
    m_hint = std::move(value);
    Changed(TProp::Hint);
}

void TComponent::SetText(std::string value) {
    if (m_kind == TComponentKind::ComboBox) {
        // The match is exact, including case, and the first of several equal items wins.
        auto found = std::find(m_items.begin(), m_items.end(), value);
        int index = found == m_items.end() ? -1 : static_cast<int>(found - m_items.begin());
        if (m_style == TComboStyle::DropDownList) {
            // A drop-down list can show only its own items, so unknown text leaves both text and
            // selection as they were. SetItemIndex stores the text.
            if (index >= 0)
                SetItemIndex(index);
            return;
        }
        bool indexChanged = index != m_itemIndex;
        // Stored before Text is reported, so an observer reading the index then already gets the
        // new one. With items {"a", "b"}, the text "b" gives index 1 and "x" gives -1.
        m_itemIndex = index;
        if (value != m_text) {
            m_text = std::move(value);
            Changed(TProp::Text);
        }
        if (indexChanged)
            Changed(TProp::ItemIndex);
        return;
    }
    // 0 means no limit. The cut comes before the comparison below, so a long text that shortens to
    // the current one changes nothing and fires nothing.
    if (m_maxLength > 0)
        value.resize(LeadingChars(value, static_cast<std::size_t>(m_maxLength)).size());
    if (value == m_text)
        return;
    m_text = std::move(value);
    Changed(TProp::Text);
    if (m_kind == TComponentKind::Edit || m_kind == TComponentKind::Memo)
        Fire(OnChange);
}

void TComponent::SetChecked(bool value) {
    if (value == m_checked)
        return;
    m_checked = value;
    Changed(TProp::Checked);
    if (m_kind != TComponentKind::RadioButton) {
        Fire(OnClick);
        return;
    }
    // A radio button that is cleared reports the change but fires no event.
    if (!value)
        return;
    // The siblings are cleared after this button was reported, so an observer may briefly see two
    // checked. OnClick waits until they are done and its handler finds the group settled. Without
    // a parent there is nothing to clear.
    for (TComponent* sibling : m_parent ? m_parent->Controls() : std::vector<TComponent*>{})
        if (sibling != this && sibling->m_kind == TComponentKind::RadioButton && sibling->m_checked) {
            sibling->m_checked = false;
            sibling->Changed(TProp::Checked);
        }
    Fire(OnClick);
}

void TComponent::SetItems(base::TStringList items) {
    m_items = std::move(items);
    m_itemChecked.assign(m_items.size(), false);
    int oldIndex = m_itemIndex;
    // With index 4 and three new items the index becomes 2; with no items it becomes -1. It is
    // written directly, not through SetItemIndex, so no OnClick fires.
    if (m_kind == TComponentKind::RadioGroup)
        m_itemIndex = std::min(m_itemIndex, static_cast<int>(m_items.size()) - 1);
    else if (HasSelectableItems(m_kind))
        m_itemIndex = -1;
    Changed(TProp::Items);
    // The text of a drop-down list must be one of its items, so it goes with the selection, even
    // if the new items contain the same text.
    if (m_kind == TComponentKind::ComboBox && m_style == TComboStyle::DropDownList && !m_text.empty()) {
        m_text.clear();
        Changed(TProp::Text);
    }
    // Reported after Items, so the observer knows the new list before it hears of the index into
    // it.
    if (oldIndex != m_itemIndex)
        Changed(TProp::ItemIndex);
}

void TComponent::AddItem(std::string item) {
    m_items.push_back(std::move(item));
    // resize keeps the existing check marks and adds a cleared one; SetItems, by contrast, clears
    // them all.
    m_itemChecked.resize(m_items.size(), false);
    Changed(TProp::Items);
    // The index has not changed, but reporting it again lets an observer that rebuilt its list on
    // Items restore the selection.
    if (m_itemIndex >= 0)
        Changed(TProp::ItemIndex);
}

bool TComponent::ItemChecked(int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < m_itemChecked.size() &&
           m_itemChecked[static_cast<std::size_t>(index)];
}

void TComponent::SetItemChecked(int index, bool value) {
    // The range test must come first: ItemChecked answers false for a bad index, which would let a
    // write of true through.
    if (index < 0 || static_cast<std::size_t>(index) >= m_itemChecked.size() || ItemChecked(index) == value)
        return;
    m_itemChecked[static_cast<std::size_t>(index)] = value;
    Changed(TProp::ItemChecked);
}

void TComponent::UserCheckItem(int index, bool value) {
    if (!m_enabled || index < 0 || static_cast<std::size_t>(index) >= m_items.size())
        return;
    // OnClick follows even when the item already had this value; SetItemChecked alone stays
    // silent.
    SetItemChecked(index, value);
    Fire(OnClick);
}

void TComponent::SetItemColors(std::vector<TColor> colors) {
    m_itemColors = std::move(colors);
    Changed(TProp::Items);
    if (m_itemIndex >= 0)
        Changed(TProp::ItemIndex);
}

void TComponent::SetTabStops(std::vector<int> stops) {
    m_tabStops = std::move(stops);
    Changed(TProp::Items);
    if (m_itemIndex >= 0)
        Changed(TProp::ItemIndex);
}

void TComponent::SetItemIndex(int index) {
    // What the index counts depends on the kind: direct children for a page control, nodes for a
    // tree view, items otherwise.
    int count = m_kind == TComponentKind::PageControl ? static_cast<int>(Controls().size())
                : m_kind == TComponentKind::TreeView  ? static_cast<int>(m_treeItems.size())
                                                      : static_cast<int>(m_items.size());
    // With three items the valid range is -1 to 2; both 3 and -5 become -1.
    if (index < -1 || index >= count)
        index = -1;
    // Choosing the current item again ends here, so a radio group does not fire a second click for
    // it.
    if (index == m_itemIndex)
        return;
    m_itemIndex = index;
    if (m_kind == TComponentKind::ComboBox) {
        std::string text = index >= 0 ? m_items[static_cast<std::size_t>(index)] : std::string();
        // At index -1 a drop-down box keeps what was typed, while a drop-down list becomes empty.
        if (index >= 0 || m_style == TComboStyle::DropDownList)
            m_text = std::move(text);
        Changed(TProp::Text);
    }
    Changed(TProp::ItemIndex);
    // The radio buttons of a group report a click whenever one of them is
    // checked, by the program or by the user.
    if (m_kind == TComponentKind::RadioGroup && index >= 0)
        Fire(OnClick);
}

void TComponent::SetEnabled(bool value) {
    if (value == m_enabled)
        return;
    m_enabled = value;
    if (m_kind == TComponentKind::Timer) {
        // Raised before the report, so an observer comparing stamps can tell that the schedule
        // restarted. A timer reports Timer in place of Enabled.
        ++m_timerStamp;
        Changed(TProp::Timer);
    } else {
        Changed(TProp::Enabled);
    }
}

void TComponent::SetVisible(bool value) {
    if (value == m_visible)
        return;
    m_visible = value;
    Changed(TProp::Visible);
    // Fires only on the step from hidden to visible, after the observer has been told.
    if (value && m_kind == TComponentKind::Form)
        Fire(static_cast<TForm*>(this)->OnShow);
}

void TComponent::SetBounds(int left, int top, int width, int height) {
    if (m_kind == TComponentKind::Form) {
        const auto& form = static_cast<const TForm&>(*this);
        // The minimum is applied before the comparison below: with a minimum of 200, asking for
        // 150 on a form already 200 wide changes nothing.
        width = std::max(width, form.MinWidth());
        height = std::max(height, form.MinHeight());
    }
    if (left == m_left && top == m_top && width == m_width && height == m_height)
        return;
    // Must be worked out before the fields are overwritten. A pure move reports Bounds but fires
    // no OnResize.
    const bool resized = width != m_width || height != m_height;
    m_left = left;
    m_top = top;
    m_width = width;
    m_height = height;
    Changed(TProp::Bounds);
    // A window's OnResize follows every change of its size, by the program
    // or by the user.
    if (resized && m_kind == TComponentKind::Form)
        Fire(static_cast<TForm*>(this)->OnResize);
}

void TComponent::SetFont(const TFont& font) {
    if (font == m_font)
        return;
    m_font = font;
    Changed(TProp::Font);
    ApplyAutoSize();
}

void TComponent::SetColor(TColor color) {
    if (color == m_color)
        return;
    m_color = color;
    Changed(TProp::Color);
}

void TComponent::SetNumbersOnly(bool value) {
    m_numbersOnly = value;
    Changed(TProp::Input);
}

void TComponent::SetMaxLength(int value) {
    // A negative value becomes 0, no limit. Text already present is not cut; the limit applies
    // from the next SetText.
    m_maxLength = std::max(0, value);
    Changed(TProp::Input);
}

void TComponent::SetStyle(TComboStyle value) {
    // Text and selection stay as they are; the new style only governs later changes.
    m_style = value;
    Changed(TProp::Input);
}

void TComponent::SetReadOnly(bool value) {
    m_readOnly = value;
    Changed(TProp::Input);
}

void TComponent::SetAutoSize(bool value) {
    m_autoSize = value;
    ApplyAutoSize();
}

void TComponent::SetWordWrap(bool value) {
    m_wordWrap = value;
    // With AutoSize left on, the next caption or font change would replace the width the text
    // wraps to. Turning WordWrap off does not bring AutoSize back.
    if (value)
        m_autoSize = false;
    Changed(TProp::Input);
}

void TComponent::ApplyAutoSize() {
    if (!m_autoSize || m_kind != TComponentKind::Label)
        return;
    // The position is kept, so the label grows to the right and downwards.
    TSize size = Form().Services().MeasureText(m_font, m_caption);
    SetBounds(m_left, m_top, size.cx, size.cy);
}

void TComponent::SetRange(int min, int max) {
    m_min = min;
    // Keeps Min <= Max, which std::clamp requires: SetRange(10, 5) gives 10 to 10. The position is
    // then cut silently, without OnChange and without rewriting an associated edit.
    m_max = std::max(min, max);
    m_position = std::clamp(m_position, m_min, m_max);
    Changed(TProp::Range);
}

// With a range of 0 to 100, an edit holding "150" gives 100 and one holding "abc" gives the stored
// position. Reading does not update m_position, so the two can differ.
int TComponent::Position() const {
    if (m_kind == TComponentKind::UpDown && m_associate) {
        if (auto value = base::TryStrToInt(m_associate->Text()))
            return std::clamp(*value, m_min, m_max);
    }
    return m_position;
}

void TComponent::SetPosition(int value) {
    value = std::clamp(value, m_min, m_max);
    // Compared with the stored position, not with the edit. If 5 is stored and the edit holds "9",
    // setting 5 reports no Range change but still puts "5" back into the edit.
    bool changed = value != m_position;
    m_position = value;
    if (changed)
        Changed(TProp::Range);
    // An up-down always writes its edit, also when the edit held text
    // that was not its position.
    if (m_kind == TComponentKind::UpDown && m_associate)
        m_associate->SetText(std::to_string(value));
    if (changed && m_kind == TComponentKind::TrackBar)
        Fire(OnChange);
}

void TComponent::SetAssociate(TComponent* edit) {
    // The edit is not owned and must stay alive while it is set here. Setting the position again
    // makes an up-down replace the edit's text at once; nullptr detaches it.
    m_associate = edit;
    if (edit)
        SetPosition(m_position);
}

void TComponent::SetDefault(bool value) {
    if (value == m_default)
        return;
    m_default = value;
    // Set after the button is shown too: Enter must follow it.
    Changed(TProp::Default);
}

void TComponent::SetFocus() {
    // The control is remembered for the next time the form is shown. Focus is reported even when
    // it was already the active control, since the focus may have moved since.
    Form().SetActiveControl(this);
    Changed(TProp::Focus);
}

void TComponent::SetModalResult(int value) {
    if (value == m_modalResult)
        return;
    m_modalResult = value;
    // A button's result is only a stored value that Click hands to the form, so just the form's
    // own is reported.
    if (m_kind == TComponentKind::Form)
        Changed(TProp::ModalResult);
}

void TComponent::SetInterval(int ms) {
    m_interval = std::max(0, ms);
    // Unlike SetEnabled, this restarts the schedule even when the value is the same.
    ++m_timerStamp;
    Changed(TProp::Timer);
}

void TComponent::SetPicture(std::string value) {
    m_picture = std::move(value);
    Changed(TProp::Picture);
}

void TComponent::SetBitmap(std::shared_ptr<const TBitmapPicture> bitmap) {
    // The pixels are shared, not copied, and there is no comparison: setting the same pointer
    // again still reports Picture.
    m_bitmap = std::move(bitmap);
    Changed(TProp::Picture);
}

bool TComponent::Execute() {
    UiServices& ui = Form().Services();
    switch (m_kind) {
    case TComponentKind::OpenDialog:
        // When the dialog is cancelled, Items, Text and the options keep their earlier values.
        // Otherwise Text is the first file, and FileName carries it into the next Execute. These
        // fields are written directly, so no change is reported and no event fires.
        if (auto files = ui.OpenFileDialog(m_dialogOptions); files && !files->empty()) {
            m_items = *files;
            m_text = m_items.front();
            m_dialogOptions.FileName = m_text;
            return true;
        }
        return false;
    case TComponentKind::SaveDialog:
        if (auto file = ui.SaveFileDialog(m_dialogOptions)) {
            m_items = {*file};
            m_text = *file;
            m_dialogOptions.FileName = m_text;
            return true;
        }
        return false;
    case TComponentKind::FolderDialog:
        // Only the title and the starting folder are used, and FileName is left alone.
        if (auto folder = ui.SelectFolder(m_dialogOptions.Title, m_dialogOptions.InitialDir)) {
            m_items = {*folder};
            m_text = *folder;
            return true;
        }
        return false;
    default:
        throw base::Exception("Execute called on " + m_name + ", which is not a dialog");
    }
}

int TComponent::Popup(const TComponent& At) {
    if (m_kind != TComponentKind::PopupMenu)
        throw base::Exception("Popup called on " + m_name + ", which is not a pop-up menu");
    const int chosen = Form().Services().PopupMenu(*this, At);
    // An index outside the items or on a separator counts as no choice, so callers can use any
    // result other than -1 directly.
    const bool item = chosen >= 0 && chosen < static_cast<int>(m_items.size()) &&
                      m_items[static_cast<std::size_t>(chosen)] != "-";
    return item ? chosen : -1;
}

void TComponent::SetTreeItems(std::vector<TTreeItem> items) {
    m_treeItems = std::move(items);
    const bool hadSelection = m_itemIndex != -1;
    // The old index means nothing in the new list, so it is dropped before Items is reported.
    m_itemIndex = -1;
    Changed(TProp::Items);
    if (hadSelection)
        Changed(TProp::ItemIndex);
}

void TComponent::UserMouseMove(int x, int y) {
    if (m_enabled && OnMouseMove)
        OnMouseMove(this, x, y);
}

void TComponent::UserMouseUp(TMouseButton button, int x, int y) {
    if (m_enabled && OnMouseUp)
        OnMouseUp(this, button, x, y);
}

void TComponent::UserDblClick() {
    if (m_enabled)
        Fire(OnDblClick);
}

void TComponent::UserDragItem(int from, int to) {
    const int count = static_cast<int>(m_items.size());
    // from must be a real item, while to may be -1 for a drop below the last one. A drop of an
    // item onto itself is passed on, so the handler has to expect from == to.
    if (!m_enabled || !OnDragDrop || from < 0 || from >= count || to < -1 || to >= count)
        return;
    OnDragDrop(this, from, to);
}

void TComponent::Click() {
    if (!m_enabled)
        return;
    // The form takes the button's result even when that is 0, which resets an earlier answer to
    // none.
    if (IsButtonKind(m_kind)) {
        // The button answers its form before its handler runs, so the
        // handler may still change the answer.
        Form().SetModalResult(m_modalResult);
        Fire(OnClick);
        return;
    }
    if (m_kind == TComponentKind::CheckBox) {
        // SetChecked fires OnClick itself, so returning here avoids a second one.
        SetChecked(!m_checked);
        return;
    }
    if (m_kind == TComponentKind::RadioButton) {
        SetChecked(true);  // a checked one stays and fires nothing
        return;
    }
    Fire(OnClick);
}

void TComponent::UserSelect(int index) {
    if (m_kind == TComponentKind::RadioGroup) {
        SetItemIndex(index);  // fires OnClick
        return;
    }
    // Kept for the last branch: a page control fires OnChange only if the page really changed,
    // whereas combo boxes, lists and trees fire even for the same item.
    int before = m_itemIndex;
    SetItemIndex(index);
    if (m_kind == TComponentKind::ComboBox) {
        Fire(OnClick);
        Fire(OnChange);
    } else if (m_kind == TComponentKind::ListBox || m_kind == TComponentKind::CheckListBox ||
               m_kind == TComponentKind::TreeView) {
        Fire(OnClick);
    } else if (m_itemIndex != before) {
        Fire(OnChange);
    }
}

void TComponent::UserEdit(std::string text) {
    if (m_kind == TComponentKind::ComboBox) {
        m_text = std::move(text);
        Changed(TProp::Text);
        // Typing drops the selection even when the text equals an item, unlike SetText, which
        // would select that item.
        if (m_itemIndex != -1) {
            m_itemIndex = -1;
            Changed(TProp::ItemIndex);
        }
        Fire(OnChange);
        return;
    }
    // Goes through the setter, so MaxLength applies and an edit fires OnChange only when its text
    // changed.
    SetText(std::move(text));
}

void TComponent::UserSetPosition(int value) {
    // Read through Position(), because an up-down's edit may differ from the stored value. With 3
    // stored, "7" in the edit and a step to 8, it compares 7 with 8 and fires OnClick. A track bar
    // fires OnChange inside SetPosition.
    int before = Position();
    SetPosition(value);
    if (m_kind == TComponentKind::UpDown && Position() != before)
        Fire(OnClick);
}

void TComponent::KeyPress(int& key) {
    if (OnKeyPress)
        OnKeyPress(this, key);
}

void TComponent::UserMouseDown(TMouseButton button, int x, int y) {
    if (m_enabled && OnMouseDown)
        OnMouseDown(this, button, x, y);
}

void TComponent::Exit() {
    Fire(OnExit);
}

void TComponent::Tick() {
    // A tick that arrives after the timer was disabled is dropped.
    if (m_kind == TComponentKind::Timer && m_enabled)
        Fire(OnTimer);
}

TForm::TForm(UiServices& services, const TFormDef& def, std::span<const TControlDef> controls)
    : TComponent(nullptr, nullptr, TComponentKind::Form, std::string(def.Name)), m_services(services) {
    // No observer or handler can be attached yet, so these setters only store values.
    SetCaption(std::string(def.Caption));
    SetBounds(0, 0, def.ClientWidth, def.ClientHeight);
    SetColor(def.Color);
    for (const TControlDef& c : controls)
        AddComponent(c);
    // Comes last so the form is complete when announced. If a table row throws, neither this call
    // nor the destructor's FormDestroyed happens.
    m_services.FormCreated(*this);
}

TForm::~TForm() {
    // Runs while the components still exist; they are destroyed after this body ends.
    m_services.FormDestroyed(*this);
}

// A linear, case-sensitive search that does not find the form under its own name.
TComponent* TForm::FindComponent(std::string_view name) const {
    for (TComponent* c : m_order)
        if (c->Name() == name)
            return c;
    return nullptr;
}

TComponent& TForm::Component(std::string_view name) const {
    if (TComponent* c = FindComponent(name))
        return *c;
    throw base::Exception("form " + Name() + " has no component " + std::string(name));
}

TComponent& TForm::AddComponent(const TControlDef& def) {
    // The form's own name is taken as well, because a Parent equal to it stands for the form.
    if (def.Name.empty() || FindComponent(def.Name) || def.Name == Name())
        throw base::Exception("form " + Name() + ": component name '" + std::string(def.Name) +
                              "' is empty or used twice");
    TComponent* parent = this;
    if (!def.Parent.empty() && def.Parent != Name()) {
        parent = FindComponent(def.Parent);
        if (!parent)
            throw base::Exception("form " + Name() + ": parent " + std::string(def.Parent) + " of " +
                                  std::string(def.Name) + " is not defined before it");
    }
    auto owned = std::make_unique<TComponent>(this, parent, def.Kind, std::string(def.Name));
    TComponent& c = *owned;
    m_owned.push_back(std::move(owned));
    // m_order holds plain pointers to objects owned by m_owned; they stay valid when either vector
    // grows, since the objects themselves do not move.
    m_order.push_back(&c);
    // The component is already registered, so on an observed form these setters report property
    // changes before ComponentAdded announces it.
    c.SetBounds(def.Left, def.Top, def.Width, def.Height);
    if (def.Kind == TComponentKind::Edit || def.Kind == TComponentKind::ComboBox ||
        def.Kind == TComponentKind::Memo)
        c.SetText(std::string(def.Caption));
    else
        c.SetCaption(std::string(def.Caption));
    c.SetHint(std::string(def.Hint));
    // Comes after the text, so a combo box keeps its caption as text but starts with no selection,
    // even if an item equals it.
    if (!def.Items.empty())
        c.SetItemsText(def.Items);
    c.SetTag(def.Tag);
    // Needs the caption in place; the measured size then replaces the Width and Height of the
    // table.
    if (def.Kind == TComponentKind::Label)
        c.SetAutoSize(true);
    // No observer exists while the constructor runs, so only components added later are announced.
    if (m_observer)
        m_observer->ComponentAdded(c);
    return c;
}

int TForm::ShowModal() {
    // Clears the answer of an earlier run, which would otherwise still stand when the form is
    // shown again.
    SetModalResult(kMrNone);
    // Set before showing, so that OnShow sees IsModal() and a Close called from it answers the
    // form instead of hiding it.
    m_modal = true;
    int result = kMrCancel;
    try {
        SetVisible(true);
        result = m_services.RunModal(*this);
    } catch (...) {
        // The form must not stay visible or marked modal when the loop or a handler throws; the
        // exception then goes on to the caller.
        m_modal = false;
        SetVisible(false);
        throw;
    }
    m_modal = false;
    SetVisible(false);
    return result;
}

bool TForm::Close() {
    bool canClose = true;
    if (OnCloseQuery)
        OnCloseQuery(this, canClose);
    if (!canClose)
        return false;
    // A modal form is not hidden here: it gets an answer, and ShowModal hides it once RunModal
    // returns. An answer already given stays, so a form closed after an OK button still returns 1.
    if (m_modal) {
        if (ModalResult() == kMrNone)
            SetModalResult(kMrCancel);
    } else {
        SetVisible(false);
    }
    // Fires only through Close; hiding the form with SetVisible(false) does not raise it.
    if (OnClose)
        OnClose(this);
    return true;
}

void TForm::Activate() {
    if (OnActivate)
        OnActivate(this);
}

void TForm::DropFiles(const base::TStringList& files) {
    // Files are ignored unless AcceptFiles was turned on, even with a handler set.
    if (m_acceptFiles && OnDropFiles)
        OnDropFiles(this, files);
}

void TForm::SetMinSize(int width, int height) {
    // Stored before SetBounds, which reads them: a form 300 wide given a minimum of 400 grows to
    // 400 and fires OnResize.
    m_minWidth = std::max(0, width);
    m_minHeight = std::max(0, height);
    SetBounds(Left(), Top(), Width(), Height());  // raised to it when smaller
    Changed(TProp::Bounds);                        // the view's limit follows
}

void TForm::UserResize(int width, int height) {
    SetBounds(Left(), Top(), width, height);  // fires OnResize when the size changed
}

void TForm::DialogKey(int& key) {
    // The key is passed by reference, so a handler that sets it to 0 tells the caller it was used.
    if (OnDialogKey)
        OnDialogKey(this, key);
}

}  // namespace platform::ui
