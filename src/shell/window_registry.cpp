/*
 * Keeps the model factories of the windows by name, registers the shell's four settings windows,
 * and decides when the main window's activation sequence runs.
 */
#include "shell/window_registry.h"

#include "shell/company_data_form.h"
#include "shell/settings_forms.h"

namespace veltrano {

// Adding a name again replaces its factory.
void WindowRegistry::add(const std::string& name, FormFactory factory) {
    factories_[name] = std::move(factory);
}

// Null for a name not registered, which WindowHost::open answers with an empty result.
const FormFactory* WindowRegistry::find(const std::string& name) const {
    const auto it = factories_.find(name);
    return it == factories_.end() ? nullptr : &it->second;
}

// Names come in the map's sorted key order.
std::vector<std::string> WindowRegistry::names() const {
    std::vector<std::string> all;
    for (const auto& [name, factory] : factories_)
        all.push_back(name);
    return all;
}

namespace {

template <class Form>
FormFactory Make() {
    // Form must be constructible from a Session& and a UserDialogs&.
    return [](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
        return std::make_unique<Form>(s, d);
    };
}

}  // namespace

void RegisterShellWindows(WindowRegistry& registry) {
    registry.add("TFDATIAZIENDA", Make<CompanyDataForm>());
    registry.add("TFPERCORSI", Make<SigningSettingsForm>());
    registry.add("TFINDWEB", Make<WebAddressesForm>());
    registry.add("TFARROTONDAMENTI", Make<RoundingForm>());
}

// Starts armed, so the first call is true and the next false until operationFinished(); while
// running it is false and the arming is kept.
bool ActivationGuard::activated() {
    if (running_ || !armed_) return false;
    armed_ = false;
    return true;
}

}  // namespace veltrano
