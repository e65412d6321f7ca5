#pragma once

// How a settings key is bound to the widgets of the one who shows it (a tab, or the window): what
// a save writes and what a load applies. Each tab lists its own rows with SettingRowList; the
// window's settings table (ui/settings_table.h) joins the lists in order and takes each key's
// type, default and range from the settings schema.

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ui {

// Which box decides whether a save writes the key: "Save credentials", "Save filter settings",
// or none (read only, as a key older versions wrote).
enum class SaveGroup { Credentials, Filters, Never };

// One key bound to an `Owner`. `get`: the value a save writes (empty: never written). `set`:
// applies a loaded value of the key's type (empty: never read); a choice answers false for a text
// none of the box's choices has.
template <typename Owner>
struct BoundSetting {
    const char* key;
    SaveGroup group;
    std::function<nlohmann::ordered_json(const Owner&)> get;
    std::function<bool(Owner&, const nlohmann::ordered_json&)> set;
    // A choice whose saved value cannot be used selects the default instead of keeping the
    // current choice.
    bool bad_choice_selects_default = false;
    // Runs after the row's load, whether or not the key was there.
    std::function<void(Owner&)> after_load;
};

namespace detail {

inline nlohmann::ordered_json string_array(const QStringList& list) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const QString& item : list) {
        array.push_back(item.toStdString());
    }
    return array;
}

inline QString text_of(const nlohmann::ordered_json& value) {
    return QString::fromStdString(value.get<std::string>());
}

}  // namespace detail

// An owner's rows, in the order a load applies them and a save appends new keys.
template <typename Owner>
class SettingRowList {
  public:
    using Json = nlohmann::ordered_json;
    template <typename Widget>
    using WidgetOf = Widget* (*)(const Owner&);
    using Get = std::function<Json(const Owner&)>;
    using Set = std::function<bool(Owner&, const Json&)>;
    using AfterLoad = std::function<void(Owner&)>;

    // A binding written out: `get` and `set` as BoundSetting has them.
    BoundSetting<Owner>& bind(const char* key, SaveGroup group, Get get, Set set,
                              AfterLoad after_load = {}) {
        rows_.push_back({key, group, std::move(get), std::move(set), false, std::move(after_load)});
        return rows_.back();
    }

    void check_box(const char* key, SaveGroup group, WidgetOf<QCheckBox> widget,
                   AfterLoad after_load = {}) {
        widget_value<bool>(key, group, widget, &QCheckBox::isChecked, &QCheckBox::setChecked,
                           std::move(after_load));
    }

    // A text field whose value is a path or address: blanks around it are no part of it.
    void trimmed_field(const char* key, SaveGroup group, WidgetOf<QLineEdit> widget) {
        bind(
            key, group, [widget](const Owner& o) { return Json(widget(o)->text().toStdString()); },
            [widget](Owner& o, const Json& value) {
                widget(o)->setText(detail::text_of(value).trimmed());
                return true;
            });
    }

    void amount_box(const char* key, SaveGroup group, WidgetOf<QDoubleSpinBox> widget,
                    AfterLoad after_load = {}) {
        widget_value<double>(key, group, widget, &QDoubleSpinBox::value, &QDoubleSpinBox::setValue,
                             std::move(after_load));
    }

    void whole_box(const char* key, SaveGroup group, WidgetOf<QSpinBox> widget) {
        widget_value<int>(key, group, widget, &QSpinBox::value, &QSpinBox::setValue, {});
    }

    // A field of the owner without a widget.
    void flag(const char* key, SaveGroup group, bool Owner::*member) {
        bind(
            key, group, [member](const Owner& o) { return Json(o.*member); },
            [member](Owner& o, const Json& value) {
                o.*member = value.template get<bool>();
                return true;
            });
    }

    // A box of choices saved by its text; `select` answers whether the text named a choice.
    BoundSetting<Owner>& choice_box(const char* key, SaveGroup group, WidgetOf<QComboBox> widget,
                                    std::function<bool(Owner&, const QString&)> select) {
        return bind(
            key, group,
            [widget](const Owner& o) { return Json(widget(o)->currentText().toStdString()); },
            [select_text = std::move(select)](Owner& o, const Json& value) {
                return select_text(o, detail::text_of(value));
            });
    }

    // A list saved whole; a load empties it and adds every stored entry through `append`.
    void list(const char* key, SaveGroup group, std::function<QStringList(const Owner&)> entries,
              std::function<void(Owner&)> clear,
              std::function<void(Owner&, const QString&)> append) {
        bind(
            key, group,
            [entries_of = std::move(entries)](const Owner& o) {
                return detail::string_array(entries_of(o));
            },
            [empty = std::move(clear), add = std::move(append)](Owner& o, const Json& value) {
                empty(o);
                for (const Json& entry : value) {
                    add(o, detail::text_of(entry));
                }
                return true;
            });
    }

    const std::vector<BoundSetting<Owner>>& rows() const { return rows_; }

  private:
    // A widget's value read and written through its own accessors.
    template <typename Value, typename Widget, typename Read, typename Write>
    void widget_value(const char* key, SaveGroup group, WidgetOf<Widget> widget, Read read,
                      Write write, AfterLoad after_load) {
        bind(
            key, group, [widget, read](const Owner& o) { return Json((widget(o)->*read)()); },
            [widget, write](Owner& o, const Json& value) {
                (widget(o)->*write)(value.template get<Value>());
                return true;
            },
            std::move(after_load));
    }

    std::vector<BoundSetting<Owner>> rows_;
};

}  // namespace ui
