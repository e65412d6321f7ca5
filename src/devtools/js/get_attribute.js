function (name) {
    return this.getAttribute(name);
}
