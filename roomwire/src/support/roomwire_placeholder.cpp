// The room client's support classes live in this folder.
namespace roomwire {}
