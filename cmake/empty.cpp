// Placeholder so an empty library folder still forms a target.
namespace brevants {
[[maybe_unused]] static int emptyTranslationUnit = 0;
}
