#include "platform/ui/DialogModel.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace ui {

DialogModel::DialogModel(DialogTemplate tmpl) : tmpl_(std::move(tmpl))
{
    controls_.reserve(tmpl_.controls.size());
    for (const ControlTemplate& t : tmpl_.controls) {
        Control c;
        c.tmpl = t;
        c.text = t.caption;
        controls_.push_back(std::move(c));
    }
}

bool DialogModel::Has(int id) const
{
    for (const Control& c : controls_)
        if (c.tmpl.id == id) return true;
    return false;
}

const Control& DialogModel::Get(int id) const
{
    for (const Control& c : controls_)
        if (c.tmpl.id == id) return c;
    std::fprintf(stderr, "dialog %d has no control %d\n", tmpl_.id, id);
    std::abort();
}

Control& DialogModel::At(int id) { return const_cast<Control&>(Get(id)); }

void DialogModel::Changed(const Control& control)
{
    if (view_) view_->ControlChanged(control);
}

void DialogModel::SetText(int id, const std::string& text)
{
    Control& c = At(id);
    c.text = text;
    Changed(c);
    if (c.tmpl.kind == Kind::EditBox && onChanged) onChanged(id);
}

std::string DialogModel::GetText(int id) const { return Get(id).text; }

void DialogModel::Enable(int id, bool enabled)
{
    Control& c = At(id);
    if (c.enabled == enabled) return;
    c.enabled = enabled;
    Changed(c);
}

bool DialogModel::IsEnabled(int id) const { return Get(id).enabled; }

void DialogModel::Show(int id, bool visible)
{
    Control& c = At(id);
    if (c.visible == visible) return;
    c.visible = visible;
    Changed(c);
}

bool DialogModel::IsVisible(int id) const { return Get(id).visible; }

void DialogModel::SetCheck(int id, bool checked)
{
    Control& c = At(id);
    if (c.checked == checked) return;
    c.checked = checked;
    Changed(c);
}

bool DialogModel::IsChecked(int id) const { return Get(id).checked; }

void DialogModel::AddItem(int id, const std::string& item)
{
    Control& c = At(id);
    c.items.push_back(item);
    Changed(c);
}

int DialogModel::ItemCount(int id) const { return static_cast<int>(Get(id).items.size()); }

std::string DialogModel::ItemText(int id, int index) const
{
    const Control& c = Get(id);
    if (index < 0 || index >= static_cast<int>(c.items.size())) return std::string();
    return c.items[index];
}

int DialogModel::FindPrefix(int id, const std::string& prefix) const
{
    const Control& c = Get(id);
    for (size_t i = 0; i < c.items.size(); ++i) {
        const std::string& item = c.items[i];
        if (item.size() < prefix.size()) continue;
        bool match = true;
        for (size_t k = 0; k < prefix.size() && match; ++k)
            match = std::tolower(static_cast<unsigned char>(item[k])) ==
                    std::tolower(static_cast<unsigned char>(prefix[k]));
        if (match) return static_cast<int>(i);
    }
    return -1;
}

void DialogModel::SetSelection(int id, int index)
{
    Control& c = At(id);
    if (index < -1 || index >= static_cast<int>(c.items.size())) index = -1;
    c.selection = index;
    if (c.tmpl.kind == Kind::DropDownCombo) c.text = index >= 0 ? c.items[index] : std::string();
    Changed(c);
}

int DialogModel::Selection(int id) const { return Get(id).selection; }

void DialogModel::SetRange(int id, int low, int high)
{
    Control& c = At(id);
    c.rangeMin = low;
    c.rangeMax = high;
    Changed(c);
}

void DialogModel::SetPosition(int id, int position)
{
    Control& c = At(id);
    if (position < c.rangeMin) position = c.rangeMin;
    if (position > c.rangeMax) position = c.rangeMax;
    c.position = position;
    Changed(c);
}

int DialogModel::Position(int id) const { return Get(id).position; }

void DialogModel::Refresh()
{
    if (view_) view_->Flush();
}

void DialogModel::UserClick(int id)
{
    Control& c = At(id);
    if (!c.enabled || !c.visible) return;
    if (c.tmpl.kind == Kind::CheckBox) {
        c.checked = !c.checked;
        Changed(c);
    } else if (c.tmpl.kind == Kind::RadioButton) {
        if (!c.checked) {
            c.checked = true;
            Changed(c);
        }
    }
    if (onClicked) onClicked(id);
}

void DialogModel::UserType(int id, const std::string& text)
{
    Control& c = At(id);
    if (!c.enabled || !c.visible) return;
    c.text = text;
    Changed(c);
    if (c.tmpl.kind == Kind::EditBox && onChanged) onChanged(id);
}

void DialogModel::UserSelect(int id, int index)
{
    Control& c = At(id);
    if (!c.enabled || !c.visible) return;
    SetSelection(id, index);
    if (onSelChanged) onSelChanged(id);
}

void DialogModel::UserCommand(int command)
{
    if (onCommand) onCommand(command);
}

void DialogModel::UserCancel()
{
    if (onCancel)
        onCancel();
    else
        EndDialog(ID_CANCEL);
}

void DialogModel::UserEscape()
{
    if (onEscape)
        onEscape();
    else
        UserCancel();
}

void DialogModel::UserOk()
{
    if (onOk)
        onOk();
    else
        EndDialog(ID_OK);
}

void DialogModel::EndDialog(int result)
{
    ended_ = true;
    result_ = result;
}

}  // namespace ui
