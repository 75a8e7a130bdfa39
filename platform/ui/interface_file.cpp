/*
 * Turns a Qt Designer file into a tree of views in two passes. First QUiLoader asks Loader for
 * each widget, and Loader looks the class up in a shared registry to make a view, or falls back to
 * a plain Qt widget. Then Build walks the finished widgets, applies frames and dynamic properties,
 * links subviews and collects outlets and bar items by name. A custom class must be registered
 * before a file that uses it is loaded, because the lookup happens during the first pass.
 */
#include "platform/ui/interface_file.h"

#include <QFile>
#include <QSet>
#include <QUiLoader>
#include <cstdio>
#include <mutex>

#include "platform/ui/activity_indicator.h"
#include "platform/ui/controls.h"
#include "platform/ui/image_buffer_view.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/search_bar.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_input.h"

namespace tb
{

namespace
{
struct ClassEntry
{
    ViewFactory factory;
    PropertySetter setter;
};

// The built-in classes are filled in on the first call, so an entry added by
// RegisterInterfaceClass comes after them and replaces one of the same name.
std::map<std::string, ClassEntry>& Registry()
{
    static std::map<std::string, ClassEntry> registry;
    static std::once_flag once;
    std::call_once(once, [] {
        // One setter serves several classes: the casts find the actual class, and a name that
        // class does not take is ignored.
        auto text = [](View& v, const std::string& n, const QVariant& value) {
            std::string s = value.toString().toStdString();
            if (auto* l = dynamic_cast<Label*>(&v); l && n == "text")
                l->SetText(s);
            else if (auto* b = dynamic_cast<Button*>(&v); b && (n == "title" || n == "text"))
                b->SetTitle(s);
            else if (auto* f = dynamic_cast<TextField*>(&v))
            {
                if (n == "text")
                    f->SetText(s);
                else if (n == "placeholder")
                    f->SetPlaceholder(s);
                else if (n == "secure")
                    f->SetSecureTextEntry(value.toBool());
            }
            else if (auto* t = dynamic_cast<TextView*>(&v); t && n == "text")
                t->SetText(s);
            else if (auto* sw = dynamic_cast<Switch*>(&v); sw && n == "on")
                sw->SetOn(value.toBool());
        };
        registry["QWidget"] = {[] { return Make<View>(); }, {}};
        registry["View"] = {[] { return Make<View>(); }, {}};
        registry["Label"] = {[] { return Make<Label>(); }, text};
        registry["Button"] = {[] { return Make<Button>(ButtonType::RoundedRect); }, text};
        registry["ImageView"] = {[] { return Make<ImageView>(); },
                                 [](View& v, const std::string& n, const QVariant& value) {
                                     // The static_cast relies on this setter being paired with the
                                     // factory beside it.
                                     if (n == "image")
                                         static_cast<ImageView&>(v).SetImage(Image::Named(value.toString().toStdString()));
                                 }};
        registry["Switch"] = {[] { return Make<Switch>(); }, text};
        registry["Slider"] = {[] { return Make<Slider>(); }, {}};
        registry["TextField"] = {[] { return Make<TextField>(); }, text};
        registry["TextView"] = {[] { return Make<TextView>(); }, text};
        registry["TableView"] = {[] { return Make<TableView>(); },
                                 [](View& v, const std::string& n, const QVariant& value) {
                                     if (n == "style" && value.toString() == "grouped")
                                         static_cast<TableView&>(v).SetStyle(TableViewStyle::Grouped);
                                 }};
        registry["PullRefreshTableView"] = {[] { return Make<PullRefreshTableView>(); }, {}};
        registry["Toolbar"] = {[] { return Make<Toolbar>(); }, {}};
        registry["ActivityIndicator"] = {[] { return Make<ActivityIndicator>(); }, {}};
        registry["ImageBufferView"] = {[] { return Make<ImageBufferView>(); }, {}};
        registry["SearchBar"] = {[] { return Make<SearchBar>(); }, {}};
    });
    return registry;
}

// A Qt widget of an interface file that is not one of the view classes, shown inside a view.
class HostView : public View
{
  public:
    explicit HostView(QWidget* hosted) : hosted_(hosted)
    {
        // Changing the parent hides a widget in Qt, hence the show() below. The parent also
        // becomes the owner and deletes the widget with itself.
        hosted_->setParent(Widget());
        hosted_->move(0, 0);
        hosted_->show();
    }

  protected:
    void PresentationChanged() override { hosted_->resize(Widget()->size()); }

  private:
    QWidget* hosted_;
};

// QUiLoader deals in bare widgets, so the views behind them are kept alive in views until Build
// attaches them. The set created tells widgets of the file from inner ones that a view makes for
// itself.
class Loader : public QUiLoader
{
  public:
    QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override
    {
        std::string cls = className.toStdString();
        if (cls == "BarButtonItem")
        {
            // A bar item is not a view, so a marked plain widget carries its properties until
            // Build converts it.
            auto* placeholder = new QWidget(parent);
            placeholder->setObjectName(name);
            placeholder->setProperty("tbBarButtonItem", true);
            created.insert(placeholder);
            return placeholder;
        }
        auto& registry = Registry();
        if (auto it = registry.find(cls); it != registry.end())
        {
            std::shared_ptr<View> v = it->second.factory();
            views.push_back(v);
            QWidget* w = v->Widget();
            if (parent)
                w->setParent(parent);
            w->setObjectName(name);
            // Keeps the registry key, which Build needs to find the setter again.
            w->setProperty("tbClass", className);
            created.insert(w);
            return w;
        }
        QWidget* w = QUiLoader::createWidget(className, parent, name);
        if (w)
            created.insert(w);
        return w;
    }

    std::vector<std::shared_ptr<View>> views;
    QSet<QWidget*> created;
};

// Looks for each name anywhere in the text, so the separator does not matter:
// "FlexibleWidth|FlexibleHeight" sets those two bits, an empty text gives 0 and unknown words are
// ignored.
unsigned ParseMask(const std::string& text)
{
    unsigned m = 0;
    static const std::pair<const char*, unsigned> names[] = {
        {"FlexibleLeftMargin", FlexibleLeftMargin}, {"FlexibleWidth", FlexibleWidth},
        {"FlexibleRightMargin", FlexibleRightMargin}, {"FlexibleTopMargin", FlexibleTopMargin},
        {"FlexibleHeight", FlexibleHeight}, {"FlexibleBottomMargin", FlexibleBottomMargin}};
    for (auto& [n, bit] : names)
        if (text.find(n) != std::string::npos)
            m |= bit;
    return m;
}

// Handles the settings common to all views and passes other names to the class's setter. Those
// include the loader's own tbClass, so a setter must tolerate names it does not know.
void ApplyProperties(QWidget* w, View& v, const PropertySetter& setter)
{
    for (const QByteArray& key : w->dynamicPropertyNames())
    {
        std::string name = key.toStdString();
        QVariant value = w->property(key.constData());
        if (name == "tag")
            v.SetTag(value.toInt());
        else if (name == "hidden")
            v.SetHidden(value.toBool());
        else if (name == "alpha")
            v.SetAlpha(value.toFloat());
        else if (name == "userInteractionEnabled")
            v.SetUserInteractionEnabled(value.toBool());
        else if (name == "autoresizingMask")
            v.SetAutoresizingMask(ParseMask(value.toString().toStdString()));
        else if (name == "backgroundColor")
        {
            // When the property does not yield a valid colour directly, its text is parsed as a
            // colour name; if that fails too, the background stays as it was.
            QColor c = value.value<QColor>();
            if (!c.isValid())
                c = QColor(value.toString());
            if (c.isValid())
                v.SetBackgroundColor({static_cast<float>(c.redF()), static_cast<float>(c.greenF()),
                                      static_cast<float>(c.blueF()), static_cast<float>(c.alphaF())});
        }
        else if (setter)
            setter(v, name, value);
    }
}

std::shared_ptr<View> Build(QWidget* w, Loader& loader, InterfaceContents& out)
{
    // Read before HostView is made, because its constructor moves the widget to 0, 0 and the
    // position from the file would be lost.
    QRect g = w->geometry();
    std::shared_ptr<View> v;
    PropertySetter setter;
    if (View* existing = View::FromWidget(w))
    {
        // Needs an owning pointer to exist already, which loader.views holds, so the loader must
        // outlive the walk.
        v = existing->shared_from_this();
        auto& registry = Registry();
        if (auto it = registry.find(w->property("tbClass").toString().toStdString()); it != registry.end())
            setter = it->second.setter;
    }
    else
    {
        v = Make<HostView>(w);
    }
    std::string name = w->objectName().toStdString();
    v->SetName(name);
    View::PerformWithoutAnimation([&] { v->SetFrame(Rect(g.x(), g.y(), g.width(), g.height())); });
    ApplyProperties(w, *v, setter);
    // A view without a name is still in the tree but is no outlet. Of two views with one name, the
    // later visited is kept.
    if (!name.empty())
        out.views[name] = v;
    // A hosted Qt widget fails this test, so its children are not walked and get no outlets.
    if (View::FromWidget(w))
    {
        const QObjectList children = w->children(); // hosting reparents widgets: walk a copy
        for (QObject* o : children)
        {
            auto* child = qobject_cast<QWidget*>(o);
            if (!child || !loader.created.contains(child))
                continue;
            if (child->property("tbBarButtonItem").toBool())
            {
                QString title = child->property("title").toString();
                // Starts as a titled item with no action. A systemItem of Add or Done replaces it,
                // and the title is then unused.
                auto item = std::make_shared<BarButtonItem>(title.toStdString(), BarButtonStyle::Bordered, nullptr);
                QString system = child->property("systemItem").toString();
                if (system == "Add")
                    item = std::make_shared<BarButtonItem>(BarButtonSystemItem::Add, nullptr);
                else if (system == "Done")
                    item = std::make_shared<BarButtonItem>(BarButtonSystemItem::Done, nullptr);
                item->SetName(child->objectName().toStdString());
                out.items[item->Name()] = item;
                // Hidden at once because deleteLater leaves the widget in place until the event
                // loop runs.
                child->hide();
                child->deleteLater();
                continue;
            }
            std::shared_ptr<View> sub = Build(child, loader, out);
            v->AddSubview(sub);
        }
    }
    return v;
}
} // namespace

void RegisterInterfaceClass(const std::string& className, ViewFactory factory, PropertySetter setter)
{
    // Registering a name twice keeps the last factory and setter.
    Registry()[className] = {std::move(factory), std::move(setter)};
}

std::optional<InterfaceContents> LoadInterfaceFile(const std::string& name, const Bundle& bundle)
{
    std::optional<std::string> path = bundle.InterfaceFilePath(name);
    if (!path)
        return std::nullopt;
    QFile file(QString::fromStdString(*path));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Loader loader;
    QWidget* top = loader.load(&file);
    if (!top)
    {
        std::fprintf(stderr, "The interface file %s cannot be read: %s\n", path->c_str(),
                     loader.errorString().toLocal8Bit().constData());
        return std::nullopt;
    }
    InterfaceContents out;
    out.root = Build(top, loader, out);
    View::PerformWithoutAnimation([&] {
        Rect f = out.root->Frame();
        // Keeps the size but drops the form's position: 320 x 480 at 40, 60 ends up at 0, 0.
        out.root->SetFrame(Rect(0, 0, f.Width(), f.Height()));
    });
    return out;
}

} // namespace tb
